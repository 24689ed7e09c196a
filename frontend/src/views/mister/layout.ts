// Geometry of the mapping editor, kept apart from the drawing.

// The grid row of the first card folder: centred beside a much longer MiSTer column.
export function firstPocketRow(pocketCount: number, misterCount: number): number {
  if (pocketCount >= misterCount * 0.75) return 1;
  return Math.max(1, Math.floor(misterCount / 2 - pocketCount / 2));
}

// How close to the far edge a drag has to end to make a join.
export const DROP_MARGIN = 15;

export function nearest(centres: ReadonlyMap<string, number>, y: number): string | null {
  let best: string | null = null;
  let distance = Infinity;
  for (const [name, centre] of centres) {
    const away = Math.abs(centre - y);
    if (away < distance) {
      best = name;
      distance = away;
    }
  }
  return best;
}

export type Side = "pocket" | "mister";

// The folder a drag ending at (x, y) on a canvas `width` wide joins, or null.
export function dropTarget(
  from: Side,
  x: number,
  y: number,
  width: number,
  centres: { pocket: ReadonlyMap<string, number>; mister: ReadonlyMap<string, number> },
): string | null {
  if (from === "mister" && x < DROP_MARGIN) return nearest(centres.pocket, y);
  if (from === "pocket" && x > width - DROP_MARGIN) return nearest(centres.mister, y);
  return null;
}
