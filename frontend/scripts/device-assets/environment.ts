// A small, softly lit empty room, as the light that reaches its middle from
// each direction: pale walls, a darker floor, two ceiling panels and a tall
// window, so that glossy and metal bodies have shapes to reflect.
import { Vector3 } from "three";

const HALF = new Vector3(5, 3, 4); // the room around the viewer
const CENTRE = new Vector3(0, 0.6, 0);

interface Panel {
  axis: "x" | "y" | "z";
  sign: 1 | -1;
  // rectangle on that wall, in the two other coordinates (in x, y, z order)
  from: [number, number];
  to: [number, number];
  radiance: [number, number, number];
  mullions?: number; // window bars per side
}

const PANELS: Panel[] = [
  { axis: "y", sign: 1, from: [-3, -1.2], to: [-0.8, 1.2], radiance: [6, 5.8, 5.4] },
  { axis: "y", sign: 1, from: [0.8, -1.2], to: [3, 1.2], radiance: [6, 5.8, 5.4] },
  { axis: "z", sign: -1, from: [-3.2, -1.2], to: [3.2, 2.2], radiance: [2.4, 2.6, 3], mullions: 3 },
  { axis: "x", sign: 1, from: [-1.8, -1.5], to: [2.6, 1.6], radiance: [1.3, 1.2, 1.1] },
];

function otherAxes(axis: Panel["axis"]): ["x" | "y" | "z", "x" | "y" | "z"] {
  return axis === "x" ? ["y", "z"] : axis === "y" ? ["x", "z"] : ["x", "y"];
}

const hit = new Vector3();

export function roomRadiance(direction: Vector3): [number, number, number] {
  // Where the ray from the viewer meets the room's box.
  let t = Infinity;
  let axis: Panel["axis"] = "x";
  for (const a of ["x", "y", "z"] as const) {
    if (Math.abs(direction[a]) < 1e-9) continue;
    const wall = (Math.sign(direction[a]) * HALF[a] - CENTRE[a]) / direction[a];
    if (wall < t) [t, axis] = [wall, a];
  }
  hit.copy(direction).multiplyScalar(t).add(CENTRE);
  const sign = Math.sign(direction[axis]);
  for (const panel of PANELS) {
    if (panel.axis !== axis || panel.sign !== sign) continue;
    const [u, v] = otherAxes(axis);
    const inside =
      hit[u] >= panel.from[0] && hit[u] <= panel.to[0] && hit[v] >= panel.from[1] && hit[v] <= panel.to[1];
    if (!inside) continue;
    if (panel.mullions) {
      const fu = ((hit[u] - panel.from[0]) / (panel.to[0] - panel.from[0])) * panel.mullions;
      const fv = ((hit[v] - panel.from[1]) / (panel.to[1] - panel.from[1])) * 2;
      const bar = Math.abs(fu - Math.round(fu)) < 0.03 || Math.abs(fv - Math.round(fv)) < 0.03;
      if (bar) return [0.06, 0.06, 0.065];
    }
    return panel.radiance;
  }
  // Walls darken into the corners, the floor is darker and warmer than the ceiling.
  const [u, v] = otherAxes(axis);
  const corner = Math.min(1, (HALF[u] - Math.abs(hit[u])) * 0.6) * Math.min(1, (HALF[v] - Math.abs(hit[v])) * 0.6);
  const base = axis === "y" ? (sign > 0 ? 0.3 : 0.07) : 0.18 + 0.04 * (hit.y / HALF.y);
  const shade = base * (0.55 + 0.45 * corner);
  return axis === "y" && sign < 0 ? [shade * 1.05, shade, shade * 0.92] : [shade, shade, shade * 1.02];
}
