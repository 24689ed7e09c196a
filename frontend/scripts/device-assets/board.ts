// The circuit board seen through the clear shells: a plate with chips, a
// shield, connectors and the gold contacts under the buttons. Shaped in model
// space, handed over in the board's own frame.
import {
  BoxGeometry,
  BufferGeometry,
  CylinderGeometry,
  ExtrudeGeometry,
  Mesh,
  MeshStandardMaterial,
  Scene,
  Shape,
} from "three";
import { RoundedBoxGeometry } from "three/addons/geometries/RoundedBoxGeometry.js";
import { mergeGeometries } from "three/addons/utils/BufferGeometryUtils.js";
import { LAYOUT, placementMatrix } from "../../src/device3d/layout.ts";
import { circle, roundedRect } from "./outline.ts";
import { BODY, faceButtonCentres, smallButtonCentres } from "./parts.ts";

const TOP = -0.34; // the board's front face
const THICKNESS = 0.12;

const finish = {
  board: new MeshStandardMaterial({ name: "board", color: "rgb(18, 64, 40)", roughness: 0.55 }),
  chip: new MeshStandardMaterial({ name: "chip", color: "rgb(28, 28, 30)", roughness: 0.4 }),
  shield: new MeshStandardMaterial({ name: "shield", color: "rgb(200, 200, 205)", metalness: 1, roughness: 0.3 }),
  gold: new MeshStandardMaterial({ name: "gold", color: "rgb(230, 180, 80)", metalness: 1, roughness: 0.25 }),
  flex: new MeshStandardMaterial({ name: "flex", color: "rgb(205, 120, 30)", roughness: 0.5 }),
  white: new MeshStandardMaterial({ name: "white", color: "rgb(235, 235, 225)", roughness: 0.6 }),
};

function plate(): BufferGeometry {
  const { width, height } = BODY.outline;
  const outline = roundedRect({ cx: 0, cy: -0.1, width: width - 2.4, height: height - 2.6, radii: [1, 1, 1.8, 1.8] }, 0, 8);
  const shape = new Shape(outline);
  for (const [x, y] of [
    [-7, 13.2],
    [7, 13.2],
    [-6.4, -13.2],
    [6.4, -13.2],
  ])
    shape.holes.push(new Shape(circle(x, y, 0.35, 16).reverse()));
  const geometry = new ExtrudeGeometry(shape, { depth: THICKNESS, bevelEnabled: false, curveSegments: 1 });
  geometry.translate(0, 0, TOP - THICKNESS);
  return geometry;
}

// A part standing on the board's face at (x, y).
function box(x: number, y: number, w: number, h: number, d: number, rounded = 0): BufferGeometry {
  const geometry = rounded > 0 ? new RoundedBoxGeometry(w, h, d, 2, rounded) : new BoxGeometry(w, h, d);
  geometry.translate(x, y, TOP + d / 2);
  return geometry;
}

function disc(x: number, y: number, radius: number, height: number): BufferGeometry {
  const geometry = new CylinderGeometry(radius, radius, height, 24);
  geometry.rotateX(Math.PI / 2);
  geometry.translate(x, y, TOP + height / 2);
  return geometry;
}

export function boardScene(): Scene {
  const parts: [BufferGeometry, MeshStandardMaterial][] = [
    [plate(), finish.board],
    [box(-2.6, 2.4, 4.2, 4.2, 0.32, 0.08), finish.chip],
    [box(3.4, 2.6, 3, 3, 0.28, 0.06), finish.chip],
    [box(-3, -1.6, 2.6, 1.5, 0.2, 0.05), finish.chip],
    [box(0.6, -1.6, 2.6, 1.5, 0.2, 0.05), finish.chip],
    [box(3.6, 7.4, 5, 3.4, 0.35, 0.05), finish.shield],
    [box(0, 13, 9, 1.4, 0.9, 0.1), finish.chip],
    [box(0, 13.1, 8.2, 0.5, 0.92), finish.gold],
    [box(-2.2, 9.8, 5, 2.2, 0.05), finish.flex],
    [box(0, -14.1, 3, 1.1, 0.7, 0.2), finish.shield],
    [box(4.6, -4.2, 1.6, 0.8, 0.5, 0.05), finish.white],
    [disc(-6.3, 1.5, 0.55, 0.5), finish.shield],
    [disc(6.3, 1.5, 0.55, 0.5), finish.shield],
  ];
  for (let i = 0; i < 10; i++) parts.push([box(-6 + i * 1.3, 5.2, 0.5, 0.28, 0.2), finish.chip]);
  for (const c of faceButtonCentres()) parts.push([disc(c.x, c.y, 0.8, 0.02), finish.gold]);
  for (const c of smallButtonCentres()) parts.push([disc(c.x, c.y, 0.42, 0.02), finish.gold]);
  const [dx, dy] = LAYOUT.dpadGroup.position;
  for (const [ox, oy] of [
    [1.2, 0],
    [-1.2, 0],
    [0, 1.2],
    [0, -1.2],
  ])
    parts.push([disc(dx + ox, dy + oy, 0.42, 0.02), finish.gold]);

  // One mesh per finish: each mesh is a draw call of every frame, and a
  // software renderer spends more on a call than on its few hundred triangles.
  const toBoard = placementMatrix(LAYOUT.board).invert();
  const byFinish = new Map<MeshStandardMaterial, BufferGeometry[]>();
  for (const [geometry, material] of parts) {
    const flat = geometry.index ? geometry.toNonIndexed() : geometry;
    flat.applyMatrix4(toBoard);
    const same = byFinish.get(material);
    if (same) same.push(flat);
    else byFinish.set(material, [flat]);
  }
  const scene = new Scene();
  for (const [material, geometries] of byFinish) {
    const merged = mergeGeometries(geometries);
    if (!merged) throw new Error(`the board's ${material.name} parts cannot be merged`);
    scene.add(new Mesh(merged, material));
  }
  return scene;
}
