// Game Boy cartridge dumps under "Assets/mrom/common" and where each goes:
// the normal game folder of its platform, with its save beside it.
export const MROM_FOLDER = "Assets/mrom/common";
export const MROM_EXTENSIONS = ["GB", "GBC"];

export type SaveChoice = "dump" | "pocket" | "none";

export type MromDump = {
  platform: string;
  path: string;
  name: string;
  crc32: string;
  dumpedSave: string | null;
  pocketSave: string | null;
  dest: string;
  save: SaveChoice;
};

const GAME_EXTENSION = /\.gbc?$/i;

export const dumpedSavePath = (path: string) => path.replace(GAME_EXTENSION, ".SAV");
// Where the device and move_game look for the save of the ROM at its current place.
export const pocketSavePath = (path: string) => path.replace("Assets", "Saves").replace(GAME_EXTENSION, ".sav");

export function destinationFor(platform: string, name: string): string {
  const folder = platform === "DMG" ? "gb" : platform === "CGB" ? "gbc" : "";
  const lowered = name.replace(GAME_EXTENSION, (extension) => extension.toLowerCase());
  return folder ? `/Assets/${folder}/common/${lowered}` : `/Assets/${lowered}`;
}

// The parts a walk found; the facts that need the card come from `probe`.
export function describeDump(
  walkPath: string,
  crc32: number,
  exists: { dumpedSave: boolean; pocketSave: boolean },
): MromDump {
  const parts = walkPath.split("/").filter(Boolean);
  const platform = parts[0] ?? "";
  const name = parts[parts.length - 1] ?? "";
  const path = `${MROM_FOLDER}/${parts.join("/")}`;
  const dumpedSave = exists.dumpedSave ? dumpedSavePath(path) : null;
  const pocketSave = exists.pocketSave ? pocketSavePath(path) : null;
  return {
    platform,
    path,
    name,
    crc32: (crc32 >>> 0).toString(16),
    dumpedSave,
    pocketSave,
    dest: destinationFor(platform, name),
    save: dumpedSave ? "dump" : pocketSave ? "pocket" : "none",
  };
}

export type MoveSteps = {
  copy: (origin: string, destination: string) => Promise<unknown>;
  move: (source: string, destination: string) => Promise<unknown>;
};

// In row order; a failure stops the rest (the rows before it have moved).
export async function moveDumps(rows: readonly MromDump[], root: string, steps: MoveSteps): Promise<void> {
  for (const row of rows) {
    if (row.save === "dump" && row.dumpedSave) {
      await steps.copy(`${root}/${row.dumpedSave}`, `${root}/${pocketSavePath(row.path)}`);
    }
    await steps.move(row.path, row.dest);
  }
}
