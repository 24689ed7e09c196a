// @vitest-environment node
import { Box3, BufferGeometry, DataUtils, Mesh, Vector3, type Object3D, type Texture } from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { STLLoader } from "three/addons/loaders/STLLoader.js";
import { inflateSync } from "node:zlib";
import { beforeAll, describe, expect, test } from "vitest";
import { ENVIRONMENT_FILE, STL_PARTS, stlFile, type StlPart } from "../../src/device3d/assetNames.ts";
import { LAYOUT, TRAVEL, placementMatrix, type Placement } from "../../src/device3d/layout.ts";
import { parsePrefiltered } from "../../src/device3d/prefiltered.ts";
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
    // One mesh for each finish.
    expect(meshes.length).toBe(6);
    const box = new Box3().setFromObject(gltf.scene).applyMatrix4(placementMatrix(LAYOUT.board));
    expect(box.max.x).toBeLessThan(BODY.outline.width / 2);
    expect(box.max.y).toBeLessThan(BODY.outline.height / 2);
    expect(box.min.z).toBeGreaterThan(BODY.back);
    expect(box.max.z).toBeLessThan(BODY.front);
  });
});

describe("environment", () => {
  // Level `lod` of `face`, as RGB floats.
  const faceLevel = (texture: Texture, face: number, lod: number) => {
    const { data, width } = (texture.image as { mipmaps: { data: Uint16Array; width: number }[] }[])[face].mipmaps[lod];
    return { width, rgb: (i: number) => [0, 1, 2].map((c) => DataUtils.fromHalfFloat(data[i * 4 + c])) };
  };
  const greenOf = (texture: Texture, face: number, lod: number) => {
    const { width, rgb } = faceLevel(texture, face, lod);
    return Array.from({ length: width * width }, (_, i) => rgb(i)[1]);
  };
  let texture: Texture;
  beforeAll(() => {
    texture = parsePrefiltered(buffer(files.get(ENVIRONMENT_FILE)!));
  });

  test("is a cube of six faces with a level per roughness, 256 down to 8 texels a side", () => {
    expect(texture.isPMREMTexture).toBe(true);
    const faces = texture.image as { mipmaps: { width: number; height: number }[] }[];
    expect(faces).toHaveLength(6);
    for (const face of faces) expect(face.mipmaps.map((m) => [m.width, m.height])).toEqual([256, 128, 64, 32, 16, 8].map((n) => [n, n]));
  });

  test("the room has bright ceiling panels above a darker floor", () => {
    const brightest = (face: number) => greenOf(texture, face, 0).reduce((a, b) => Math.max(a, b));
    expect(brightest(2)).toBeGreaterThan(5);
    expect(brightest(3)).toBeLessThan(0.5);
  });

  // Three reads a cube that is not a render target mirrored in x, so the
  // panel on the room's +x wall is stored on the -x face.
  test("holds the room mirrored in x, as the renderer reads it", () => {
    const middle = (face: number) => greenOf(texture, face, 0)[128 * 256 + 128];
    expect(middle(1)).toBeCloseTo(1.2, 2);
    expect(middle(0)).toBeLessThan(0.3);
  });

  test("each rougher level keeps the light and softens it", () => {
    const spread = [0, 1, 2, 3, 4, 5].map((lod) => {
      const all = [0, 1, 2, 3, 4, 5].flatMap((face) => greenOf(texture, face, lod));
      return { mean: all.reduce((sum, v) => sum + v, 0) / all.length, max: all.reduce((a, b) => Math.max(a, b)) };
    });
    for (const { mean } of spread) expect(mean / spread[0].mean).toBeGreaterThan(0.85);
    for (const { mean } of spread) expect(mean / spread[0].mean).toBeLessThan(1.15);
    for (let lod = 1; lod < spread.length; lod++) expect(spread[lod].max).toBeLessThan(spread[lod - 1].max);
  });

  test.each([
    ["another mark", (bytes: Uint8Array) => bytes.set([0x58], 0), "not a prefiltered environment"],
    ["a file cut short", (bytes: Uint8Array) => bytes.subarray(0, bytes.length - 8), "the prefiltered environment ends early"],
    ["a bare header", (bytes: Uint8Array) => bytes.subarray(0, 8), "not a prefiltered environment"],
  ] as const)("%s is refused", (_, spoil, message) => {
    const bytes = files.get(ENVIRONMENT_FILE)!.slice();
    const spoilt = spoil(bytes) ?? bytes;
    expect(() => parsePrefiltered(buffer(spoilt))).toThrow(message);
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
