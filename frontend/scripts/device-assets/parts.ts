// The handheld's parts, each shaped where it sits on the device (model units,
// +z towards the viewer) and then moved into its own frame by the inverse of
// its placement, so the page's placement puts it back exactly there.
import { BufferGeometry, ExtrudeGeometry, LatheGeometry, Matrix4, Shape, Vector2, Vector3 } from "three";
import { LAYOUT, STL_SCALE, TRAVEL, placementMatrix, type Placement } from "../../src/device3d/layout.ts";
import { circle, cross, roundedRect, type Loop, type RoundedRect } from "./outline.ts";
import { slab, type Cut } from "./slab.ts";

export const BODY = {
  outline: { cx: 0, cy: 0, width: 18.4, height: 30.9, radii: [1.6, 1.6, 2.6, 2.6] } satisfies RoundedRect,
  front: 1.05,
  seam: -0.6,
  back: -3.2,
};

const FACE_BUTTON_RADIUS = 0.95;
const DPAD = { span: 3.6, width: 1.2 };
const CLEARANCE = 0.1;

function centreOf(matrix: Matrix4): Vector2 {
  return new Vector2(matrix.elements[12], matrix.elements[13]);
}

export function faceButtonCentres(): Vector2[] {
  return LAYOUT.faceButtons.map((button) => centreOf(placementMatrix(LAYOUT.faceButtonGroup, button)));
}

export function smallButtonCentres(): Vector2[] {
  return LAYOUT.smallButtons.map((button) => centreOf(placementMatrix(LAYOUT.smallButtonGroup, button)));
}

const dpadCentre = () => centreOf(placementMatrix(LAYOUT.dpadGroup, LAYOUT.dpad));

// Moves a geometry shaped in model space into the frame of a part placed by `matrix`.
export function intoPartFrame(geometry: BufferGeometry, matrix: Matrix4): BufferGeometry {
  const local = (geometry.index ? geometry.toNonIndexed() : geometry).clone();
  local.deleteAttribute("normal");
  local.deleteAttribute("uv");
  local.applyMatrix4(matrix.clone().invert());
  // A mirroring placement turns the faces inside out; keep them outward in the
  // part's frame (the renderer mirrors them back for a mirrored placement).
  if (matrix.determinant() < 0) flipWinding(local);
  return local;
}

function flipWinding(geometry: BufferGeometry): void {
  const position = geometry.getAttribute("position");
  for (let i = 0; i < position.count; i += 3) {
    const [x, y, z] = [position.getX(i + 1), position.getY(i + 1), position.getZ(i + 1)];
    position.setXYZ(i + 1, position.getX(i + 2), position.getY(i + 2), position.getZ(i + 2));
    position.setXYZ(i + 2, x, y, z);
  }
}

interface Extrusion {
  from: number; // z of the back cap
  to: number; // z of the front cap
  bevel: number;
  segments?: number;
}

// A prism of a loop between two heights, its outline exact at the sides and
// rounded over by `bevel` towards both caps.
export function extrude(loop: Loop, { from, to, bevel, segments = 4 }: Extrusion): BufferGeometry {
  const geometry = new ExtrudeGeometry(new Shape(loop), {
    depth: to - from - 2 * bevel,
    bevelEnabled: true,
    bevelThickness: bevel,
    bevelSize: bevel,
    bevelOffset: -bevel,
    bevelSegments: segments,
    curveSegments: 1,
  });
  geometry.translate(0, 0, from + bevel);
  return geometry;
}

const bodyOutline = (inset: number) => roundedRect(BODY.outline, inset, 14);

function frontShellCuts(): Cut[] {
  const centre = dpadCentre();
  const holes: Loop[] = [
    ...faceButtonCentres().map((c) => circle(c.x, c.y, FACE_BUTTON_RADIUS + CLEARANCE, 40)),
    ...smallButtonCentres().map((c) => circle(c.x, c.y, LAYOUT.smallButton.radius + CLEARANCE, 24)),
    cross(centre.x, centre.y, DPAD.span + 2 * CLEARANCE, DPAD.width + 2 * CLEARANCE, 0.3, 0.15),
  ];
  return holes.map((loop) => ({ loop, side: "through" }));
}

// The logo recess of the special editions, given in the front shell's own units.
function logoRecess(): Cut {
  const { size, radius, position } = LAYOUT.logoRecess;
  const centre = new Vector3(...position).applyMatrix4(placementMatrix(LAYOUT.front));
  const r = radius * STL_SCALE;
  const [width, height, depth] = size.map((v) => v * STL_SCALE);
  return {
    loop: roundedRect({ cx: centre.x, cy: centre.y, width, height, radii: [r, r, r, r] }, 0, 6),
    side: "front",
    // The box is centred on the front face, so half of it lies in the shell.
    depth: depth / 2,
  };
}

export function frontShell(withLogo: boolean): BufferGeometry {
  const cuts = frontShellCuts();
  if (withLogo) cuts.push(logoRecess());
  const soup = slab({
    outline: bodyOutline,
    front: BODY.front,
    back: BODY.seam,
    frontRadius: 0.5,
    backRadius: 0.12,
    cuts,
  });
  return intoPartFrame(soup.geometry(), placementMatrix(LAYOUT.front));
}

export function backShell(): BufferGeometry {
  const { outline, seam, back } = BODY;
  const pad = (cx: number, cy: number, width: number, height: number, r: number, depth: number): Cut => ({
    loop: roundedRect({ cx, cy, width, height, radii: [r, r, r, r] }, 0, 6),
    side: "back",
    depth,
  });
  // The cartridge door and a speaker grille, pressed into the back.
  const grille = [-1, 0, 1].flatMap((row) =>
    [-2, -1, 0, 1, 2].map((col) => pad(col * 1.1, -11 + row * 1.1, 0.45, 0.45, 0.2, 0.12)),
  );
  const cuts = [pad(0, outline.height / 2 - 4.6, 13, 6.4, 0.8, 0.14), ...grille];
  const soup = slab({ outline: bodyOutline, front: seam, back, frontRadius: 0.12, backRadius: 1.1, cuts });
  return intoPartFrame(soup.geometry(), placementMatrix(LAYOUT.back));
}

function lathe(profile: [number, number][], centre: Vector2, base: number): BufferGeometry {
  // Lathe turns about y; stand it on z and move it over its hole.
  const geometry = new LatheGeometry(
    profile.map(([r, h]) => new Vector2(r, h)),
    48,
  );
  geometry.rotateX(Math.PI / 2);
  geometry.translate(centre.x, centre.y, base);
  return geometry;
}

// Face buttons: a dome on top of a short column, or a shallow dish.
export function faceButton(kind: "convex" | "concave"): BufferGeometry {
  const r = FACE_BUTTON_RADIUS;
  const top: [number, number][] =
    kind === "convex"
      ? [
          [r, 0.42],
          [r * 0.97, 0.5],
          [r * 0.85, 0.6],
          [r * 0.6, 0.67],
          [r * 0.3, 0.7],
          [0, 0.71],
        ]
      : [
          [r, 0.5],
          [r * 0.97, 0.58],
          [r * 0.88, 0.62],
          [r * 0.6, 0.58],
          [r * 0.3, 0.55],
          [0, 0.545],
        ];
  const profile: [number, number][] = [[0, -1], [r, -1], ...top];
  const index = kind === "convex" ? 0 : 2;
  const matrix = placementMatrix(LAYOUT.faceButtonGroup, LAYOUT.faceButtons[index]);
  return intoPartFrame(lathe(profile, centreOf(matrix), matrix.elements[14]), matrix);
}

export function dpad(): BufferGeometry {
  const centre = dpadCentre();
  const geometry = extrude(cross(centre.x, centre.y, DPAD.span, DPAD.width, 0.22, 0.08), {
    from: 0.2,
    to: 1.45,
    bevel: 0.14,
  });
  return intoPartFrame(geometry, placementMatrix(LAYOUT.dpadGroup, LAYOUT.dpad));
}

// The left shoulder wraps the body's top left corner; the right one is its mirror image.
export function shoulderButton(): BufferGeometry {
  const { outline, back } = BODY;
  const r = outline.radii[1];
  const corner = new Vector2(-outline.width / 2 + r, outline.height / 2 - r);
  const arc = (radius: number, from: number, to: number) =>
    Array.from({ length: 13 }, (_, i) => {
      const angle = from + ((to - from) * i) / 12;
      return new Vector2(corner.x + radius * Math.cos(angle), corner.y + radius * Math.sin(angle));
    });
  const outer = r + 0.4;
  const inner = r - 0.3;
  const loop: Loop = [
    new Vector2(-4.4, corner.y + outer),
    ...arc(outer, Math.PI / 2, Math.PI),
    new Vector2(corner.x - outer, 12),
    new Vector2(corner.x - inner, 12),
    ...arc(inner, Math.PI, Math.PI / 2),
    new Vector2(-4.4, corner.y + inner),
  ];
  const geometry = extrude(loop, { from: back + 0.6, to: back + 2, bevel: 0.15 });
  const [left] = LAYOUT.shoulders;
  const resting: Placement = { ...left, position: [left.position[0], TRAVEL.shoulderRest, left.position[2]] };
  return intoPartFrame(geometry, placementMatrix(resting));
}

// A rounded key standing out of the left side: `length` along y, `thickness` along z.
function sideKey(placement: Placement, length: number, thickness: number, reach: number): BufferGeometry {
  const half = thickness / 2;
  const loop = roundedRect({ cx: 0, cy: 0, width: thickness, height: length, radii: [half, half, half, half] }, 0, 8);
  const edge = -BODY.outline.width / 2;
  const geometry = extrude(loop, { from: 0, to: reach + 0.4, bevel: 0.12 });
  const [, y, z] = placement.position;
  // Shape axes (a, b, along) become (z, y, outwards) at the key's place.
  geometry.applyMatrix4(new Matrix4().set(0, 0, -1, edge + 0.4, 0, 1, 0, y, 1, 0, 0, z, 0, 0, 0, 1));
  return intoPartFrame(geometry, placementMatrix(placement));
}

export const powerButton = () => sideKey(LAYOUT.power, 1.4, 0.62, 0.3);
export const volumeButton = () => sideKey(LAYOUT.volume, 2.4, 0.62, 0.3);
