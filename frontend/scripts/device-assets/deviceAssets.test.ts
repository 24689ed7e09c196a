import { Box3, BufferGeometry, FloatType, Mesh, Vector3, type Object3D } from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { HDRLoader } from "three/addons/loaders/HDRLoader.js";
import { STLLoader } from "three/addons/loaders/STLLoader.js";
import { inflateSync } from "node:zlib";
import { beforeAll, describe, expect, test } from "vitest";
import { STL_PARTS, stlFile, type StlPart } from "../../src/device3d/assetNames.ts";
import { LAYOUT, TRAVEL, placementMatrix, type Placement } from "../../src/device3d/layout.ts";
import { encodeRgbe } from "./images.ts";
import { BODY, deviceAssetsForTest } from "./testing.ts";

let files: Map<string, Uint8Array>;
// Making them takes a few seconds, more on a busy machine.
beforeAll(async () => {
  files = await deviceAssetsForTest();
}, 120000);

const buffer = (bytes: Uint8Array) => bytes.slice().buffer as ArrayBuffer;
const loadStl = (part: StlPart) => new STLLoader().parse(buffer(files.get(stlFile(part))!));

// Sum of signed tetrahedron volumes: positive only when every face looks outwards.
function signedVolume(geometry: BufferGeometry): number {
  const p = geometry.getAttribute("position");
  let volume = 0;
  const [a, b, c] = [new Vector3(), new Vector3(), new Vector3()];
  for (let i = 0; i < p.count; i += 3) {
    a.fromBufferAttribute(p, i);
    b.fromBufferAttribute(p, i + 1);
    c.fromBufferAttribute(p, i + 2);
    volume += a.dot(b.clone().cross(c)) / 6;
  }
  return volume;
}

function placedBox(part: StlPart, ...chain: Placement[]): Box3 {
  return new Box3().setFromBufferAttribute(
    loadStl(part).applyMatrix4(placementMatrix(...chain)).getAttribute("position") as never,
  );
}

describe("STL parts", () => {
  test.each(STL_PARTS)("%s is a closed solid with its faces outwards", (part) => {
    const geometry = loadStl(part);
    expect(geometry.getAttribute("position").count).toBeGreaterThan(36);
    expect(signedVolume(geometry)).toBeGreaterThan(0);
  });

  test("the shells meet at the seam and fill the body's outline", () => {
    const front = placedBox("front", LAYOUT.front);
    const back = placedBox("back", LAYOUT.back);
    expect(front.max.z).toBeCloseTo(BODY.front, 5);
    expect(front.min.z).toBeCloseTo(BODY.seam, 5);
    expect(back.max.z).toBeCloseTo(BODY.seam, 5);
    expect(back.min.z).toBeCloseTo(BODY.back, 5);
    for (const box of [front, back]) {
      expect(box.max.x).toBeCloseTo(BODY.outline.width / 2, 5);
      expect(box.max.y).toBeCloseTo(BODY.outline.height / 2, 5);
    }
  });

  test("the screen glass lies on the flat front face", () => {
    const [width, height] = LAYOUT.glass.size;
    const [, y] = LAYOUT.glass.position;
    expect(width / 2).toBeLessThan(BODY.outline.width / 2 - 0.5);
    expect(y + height / 2).toBeLessThan(BODY.outline.height / 2 - 0.5);
    expect(LAYOUT.glass.position[2]).toBeGreaterThan(BODY.front);
  });

  test("face buttons stand out of the front and sink below it when pressed", () => {
    for (const [i, button] of LAYOUT.faceButtons.entries()) {
      const box = placedBox(i < 2 ? "convex_button" : "concave_button", LAYOUT.faceButtonGroup, button);
      expect(box.max.z).toBeGreaterThan(BODY.front + 0.3);
      expect(box.max.z + TRAVEL.faceButton).toBeLessThan(BODY.front + 0.05);
      expect(box.min.z).toBeGreaterThan(BODY.seam);
    }
    const dpad = placedBox("dpad", LAYOUT.dpadGroup, LAYOUT.dpad);
    expect(dpad.max.z).toBeGreaterThan(BODY.front + 0.3);
    expect(dpad.getCenter(new Vector3()).x).toBeCloseTo(LAYOUT.dpadGroup.position[0], 5);
  });

  test("the shoulder buttons are a mirrored pair on the top corners", () => {
    const rest = (p: Placement): Placement => ({ ...p, position: [p.position[0], TRAVEL.shoulderRest, p.position[2]] });
    const [left, right] = LAYOUT.shoulders.map((p) => placedBox("shoulder_button", rest(p)));
    expect(left.max.x).toBeCloseTo(-right.min.x, 5);
    expect(left.max.y).toBeCloseTo(right.max.y, 5);
    expect(left.min.x).toBeLessThan(-BODY.outline.width / 2);
    expect(left.max.y).toBeGreaterThan(BODY.outline.height / 2);
    // Pressed, the button moves down to the body's top edge.
    expect(left.max.y - (TRAVEL.shoulderRest - TRAVEL.shoulderPressed)).toBeLessThan(BODY.outline.height / 2 + 0.05);
  });

  test("power and volume keys stand out of the left side", () => {
    for (const [part, placement] of [
      ["power_button", LAYOUT.power],
      ["volume_button", LAYOUT.volume],
    ] as const) {
      const box = placedBox(part, placement);
      expect(box.min.x).toBeLessThan(-BODY.outline.width / 2 - 0.2);
      expect(box.max.x).toBeGreaterThan(-BODY.outline.width / 2);
      expect(box.getCenter(new Vector3()).y).toBeCloseTo(placement.position[1], 5);
    }
  });

  test("the special editions' front shell has the logo recess and is otherwise the same", () => {
    const plain = loadStl("front");
    const logo = loadStl("front_logo");
    expect(logo.getAttribute("position").count).toBeGreaterThan(plain.getAttribute("position").count);
    // The recess takes away volume: a 22 x 9 footprint, 0.25 deep, less its rounded corners.
    const removed = signedVolume(plain) - signedVolume(logo);
    expect(removed).toBeGreaterThan(22 * 9 * 0.25 * 0.97);
    expect(removed).toBeLessThan(22 * 9 * 0.25);
  });
});

describe("board", () => {
  test("loads as glTF and lies inside the body", async () => {
    const gltf = await new GLTFLoader().parseAsync(buffer(files.get("board.glb")!), "");
    const meshes: Object3D[] = [];
    gltf.scene.traverse((o) => (o as Mesh).isMesh && meshes.push(o));
    expect(meshes.length).toBeGreaterThan(10);
    const box = new Box3().setFromObject(gltf.scene).applyMatrix4(placementMatrix(LAYOUT.board));
    expect(box.max.x).toBeLessThan(BODY.outline.width / 2);
    expect(box.max.y).toBeLessThan(BODY.outline.height / 2);
    expect(box.min.z).toBeGreaterThan(BODY.back);
    expect(box.max.z).toBeLessThan(BODY.front);
  });
});

describe("environment", () => {
  const decode = (bytes: Uint8Array) => new HDRLoader().setDataType(FloatType).parse(buffer(bytes));

  test("RGBE keeps values from dim to bright within a percent", () => {
    const values = [0.003, 0.2, 1, 1.5, 2, 14, 300];
    const decoded = decode(encodeRgbe(values.length, 1, new Float32Array(values.flatMap((v) => [v, v / 2, 0]))));
    const data = decoded.data as Float32Array;
    values.forEach((v, i) => {
      expect(data[i * 4]).toBeCloseTo(v, -Math.log10(v * 0.01));
      expect(data[i * 4 + 1]).toBeCloseTo(v / 2, -Math.log10(v * 0.01));
      expect(data[i * 4 + 2]).toBe(0);
    });
  });

  test("the room has bright ceiling panels above a darker floor", () => {
    const image = decode(files.get("small_empty_room_1_1k.hdr")!);
    expect([image.width, image.height]).toEqual([1024, 512]);
    const data = image.data as Float32Array;
    const luminance = (row: number, col: number) => data[(row * 1024 + col) * 4 + 1];
    const brightest = (rows: number[]) => Math.max(...rows.flatMap((row) => Array.from({ length: 1024 }, (_, col) => luminance(row, col))));
    const top = brightest([40, 60, 80]);
    const bottom = brightest([440, 470, 500]);
    expect(top).toBeGreaterThan(5);
    expect(bottom).toBeLessThan(0.5);
  });
});

describe("screen glass mask", () => {
  test("is a 1024 x 1024 grey picture, white inside rounded corners", () => {
    const png = files.get("screen_glass_mask.png")!;
    const view = new DataView(png.buffer, png.byteOffset);
    expect([view.getUint32(16), view.getUint32(20), png[24], png[25]]).toEqual([1024, 1024, 8, 0]);
    const idatLength = view.getUint32(33);
    const rows = inflateSync(png.subarray(41, 41 + idatLength));
    const pixel = (x: number, y: number) => rows[y * 1025 + 1 + x];
    expect(pixel(512, 512)).toBe(255);
    expect(pixel(0, 512)).toBe(255);
    expect(pixel(0, 0)).toBe(0);
    expect(pixel(1023, 1023)).toBe(0);
    // Along the diagonal the edge lies about 0.29 corner radii in.
    expect(pixel(10, 10)).toBe(0);
    expect(pixel(25, 25)).toBe(255);
  });
});
