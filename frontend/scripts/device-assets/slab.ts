// A solid plate with rounded front and back edges, through-holes and shallow
// pockets: the shells of the handheld. Written as a triangle soup, which is
// all an STL file holds.
import { BufferGeometry, Float32BufferAttribute, ShapeUtils, Vector2, Vector3 } from "three";
import type { Loop } from "./outline.ts";

export class Soup {
  private readonly positions: number[] = [];

  triangle(a: Vector3, b: Vector3, c: Vector3): void {
    this.positions.push(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
  }

  // Joins two loops of equal length; `upper` lies towards +z, and with
  // counter-clockwise loops the faces look outwards.
  band(upper: Vector3[], lower: Vector3[]): void {
    for (let i = 0; i < upper.length; i++) {
      const j = (i + 1) % upper.length;
      this.triangle(upper[i], lower[i], lower[j]);
      this.triangle(upper[i], lower[j], upper[j]);
    }
  }

  // A flat face at height z looking towards +z (facing 1) or -z (facing -1).
  cap(contour: Loop, holes: Loop[], z: number, facing: 1 | -1): void {
    const points = [contour, ...holes].flat();
    for (const [a, b, c] of ShapeUtils.triangulateShape(contour, holes)) {
      const [pa, pb, pc] = [points[a], points[b], points[c]];
      const area = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
      const [second, third] = area * facing > 0 ? [pb, pc] : [pc, pb];
      this.triangle(lift(pa, z), lift(second, z), lift(third, z));
    }
  }

  geometry(): BufferGeometry {
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new Float32BufferAttribute(this.positions, 3));
    return geometry;
  }
}

export function lift(point: Vector2, z: number): Vector3 {
  return new Vector3(point.x, point.y, z);
}

export interface Cut {
  loop: Loop; // counter-clockwise
  side: "through" | "front" | "back";
  depth?: number; // pockets only
}

export interface SlabSpec {
  outline: (inset: number) => Loop;
  front: number; // z of the front face
  back: number; // z of the back face
  frontRadius: number;
  backRadius: number;
  segments?: number;
  cuts?: Cut[];
}

export function slab(spec: SlabSpec, soup = new Soup()): Soup {
  const segments = spec.segments ?? 8;
  const cuts = spec.cuts ?? [];
  const rings: Vector3[][] = [];
  for (let s = 0; s <= segments; s++) {
    const t = ((s / segments) * Math.PI) / 2;
    const inset = spec.frontRadius * (1 - Math.sin(t));
    rings.push(spec.outline(inset).map((p) => lift(p, spec.front - spec.frontRadius * (1 - Math.cos(t)))));
  }
  for (let s = segments; s >= 0; s--) {
    const t = ((s / segments) * Math.PI) / 2;
    const inset = spec.backRadius * (1 - Math.sin(t));
    rings.push(spec.outline(inset).map((p) => lift(p, spec.back + spec.backRadius * (1 - Math.cos(t)))));
  }
  for (let r = 0; r + 1 < rings.length; r++) soup.band(rings[r], rings[r + 1]);

  const opening = (side: "front" | "back") => cuts.filter((cut) => cut.side === side || cut.side === "through");
  soup.cap(spec.outline(spec.frontRadius), opening("front").map((cut) => cut.loop), spec.front, 1);
  soup.cap(spec.outline(spec.backRadius), opening("back").map((cut) => cut.loop), spec.back, -1);

  for (const cut of cuts) {
    // Walls face into the hole, so they run along the loop reversed.
    const wall = [...cut.loop].reverse();
    if (cut.side === "through") {
      soup.band(wall.map((p) => lift(p, spec.front)), wall.map((p) => lift(p, spec.back)));
    } else if (cut.side === "front") {
      const floor = spec.front - (cut.depth ?? 0);
      soup.band(wall.map((p) => lift(p, spec.front)), wall.map((p) => lift(p, floor)));
      soup.cap(cut.loop, [], floor, 1);
    } else {
      const floor = spec.back + (cut.depth ?? 0);
      soup.band(wall.map((p) => lift(p, floor)), wall.map((p) => lift(p, spec.back)));
      soup.cap(cut.loop, [], floor, -1);
    }
  }
  return soup;
}
