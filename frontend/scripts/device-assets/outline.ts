// Closed 2D loops, counter-clockwise, for the parts' outlines and holes.
import { Vector2 } from "three";

export type Loop = Vector2[];

export interface RoundedRect {
  cx: number;
  cy: number;
  width: number;
  height: number;
  // top-right, top-left, bottom-left, bottom-right
  radii: readonly [number, number, number, number];
}

// The loop moved inwards by `inset` (outwards when negative); every inset of
// one rectangle has the same number of points, so rings of it can be joined.
export function roundedRect(rect: RoundedRect, inset = 0, segments = 12): Loop {
  const halfW = rect.width / 2;
  const halfH = rect.height / 2;
  const corners: [number, number][] = [
    [1, 1],
    [-1, 1],
    [-1, -1],
    [1, -1],
  ];
  const loop: Loop = [];
  corners.forEach(([sx, sy], i) => {
    const r = rect.radii[i];
    const cx = rect.cx + sx * (halfW - r);
    const cy = rect.cy + sy * (halfH - r);
    const radius = Math.max(r - inset, 1e-3);
    for (let s = 0; s <= segments; s++) {
      const angle = (i + s / segments) * (Math.PI / 2);
      loop.push(new Vector2(cx + radius * Math.cos(angle), cy + radius * Math.sin(angle)));
    }
  });
  return loop;
}

export function circle(cx: number, cy: number, radius: number, segments = 32): Loop {
  return Array.from({ length: segments }, (_, i) => {
    const angle = (i / segments) * 2 * Math.PI;
    return new Vector2(cx + radius * Math.cos(angle), cy + radius * Math.sin(angle));
  });
}

// A polygon (counter-clockwise corners) with each corner filleted by its radius,
// convex or concave alike.
export function roundedPolygon(corners: Vector2[], radii: number[], segments = 6): Loop {
  const loop: Loop = [];
  corners.forEach((corner, i) => {
    const prev = corners[(i + corners.length - 1) % corners.length];
    const next = corners[(i + 1) % corners.length];
    const r = radii[i];
    const u = prev.clone().sub(corner).normalize();
    const v = next.clone().sub(corner).normalize();
    const half = Math.acos(Math.min(1, Math.max(-1, u.dot(v)))) / 2;
    if (r <= 0 || half < 1e-6) {
      loop.push(corner.clone());
      return;
    }
    const tangent = r / Math.tan(half);
    const bisector = u.clone().add(v).normalize();
    const centre = corner.clone().addScaledVector(bisector, r / Math.sin(half));
    const from = corner.clone().addScaledVector(u, tangent).sub(centre);
    const to = corner.clone().addScaledVector(v, tangent).sub(centre);
    const start = Math.atan2(from.y, from.x);
    let sweep = Math.atan2(to.y, to.x) - start;
    if (sweep > Math.PI) sweep -= 2 * Math.PI;
    if (sweep < -Math.PI) sweep += 2 * Math.PI;
    for (let s = 0; s <= segments; s++) {
      const angle = start + (sweep * s) / segments;
      loop.push(new Vector2(centre.x + r * Math.cos(angle), centre.y + r * Math.sin(angle)));
    }
  });
  return loop;
}

// A plus sign centred on (cx, cy): arms `span` long end to end and `width` wide.
export function cross(cx: number, cy: number, span: number, width: number, outer: number, inner: number): Loop {
  const l = span / 2;
  const a = width / 2;
  const points: [number, number, number][] = [
    [l, -a, outer],
    [l, a, outer],
    [a, a, inner],
    [a, l, outer],
    [-a, l, outer],
    [-a, a, inner],
    [-l, a, outer],
    [-l, -a, outer],
    [-a, -a, inner],
    [-a, -l, outer],
    [a, -l, outer],
    [a, -a, inner],
  ];
  return roundedPolygon(
    points.map(([x, y]) => new Vector2(cx + x, cy + y)),
    points.map(([, , r]) => r),
  );
}
