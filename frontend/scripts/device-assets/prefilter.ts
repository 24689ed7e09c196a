// The room's light prefiltered for the physical materials, made when the
// assets are built: the page would otherwise filter it on the GPU at every
// start, which a software renderer does on the page's thread in most of a
// second. The levels are those of three's PMREM cube: the room as seen at
// level 0, then the GGX lobe of a rising roughness at each smaller level, by
// the generator's own sampling (its shaders, run here on the CPU).
import { DataUtils, Vector3 } from "three";
import { PREFILTERED_LEVELS, PREFILTERED_MAGIC, PREFILTERED_SIZE } from "../../src/device3d/prefiltered.ts";
import { roomRadiance } from "./environment.ts";

// Three's generator: 256 GGX samples for the sharp levels, the rough ones
// integrated over a 16-texel copy of the source, the last three levels so.
const GGX_SAMPLES = 256;
const INTEGRATION_SIZE = 16;
const INTEGRATION_LEVELS = 3;

// Six faces of RGB texels, in the order and orientation of WebGL's cube faces.
interface Level {
  size: number;
  faces: Float32Array[];
}

// The direction through the middle of texel (x, y) of a face, row 0 first.
export function texelDirection(face: number, x: number, y: number, size: number, out = new Vector3()): Vector3 {
  const s = (2 * (x + 0.5)) / size - 1;
  const t = (2 * (y + 0.5)) / size - 1;
  switch (face) {
    case 0:
      return out.set(1, -t, -s).normalize();
    case 1:
      return out.set(-1, -t, s).normalize();
    case 2:
      return out.set(s, 1, t).normalize();
    case 3:
      return out.set(s, -1, -t).normalize();
    case 4:
      return out.set(s, -t, 1).normalize();
    default:
      return out.set(-s, -t, -1).normalize();
  }
}

// textureLod on a cube: the face the direction meets, bilinear within it,
// between the two nearest levels of the chain; adds weight times the colour.
function sampleLod(chain: Level[], dx: number, dy: number, dz: number, lod: number, out: number[], weight: number): void {
  const [ax, ay, az] = [Math.abs(dx), Math.abs(dy), Math.abs(dz)];
  let face: number, sc: number, tc: number, ma: number;
  if (ax >= ay && ax >= az) {
    [face, sc, tc, ma] = dx > 0 ? [0, -dz, -dy, ax] : [1, dz, -dy, ax];
  } else if (ay >= az) {
    [face, sc, tc, ma] = dy > 0 ? [2, dx, dz, ay] : [3, dx, -dz, ay];
  } else {
    [face, sc, tc, ma] = dz > 0 ? [4, dx, -dy, az] : [5, -dx, -dy, az];
  }
  const s = (sc / ma + 1) / 2;
  const t = (tc / ma + 1) / 2;
  const clamped = Math.min(chain.length - 1, Math.max(0, lod));
  const low = Math.floor(clamped);
  const blend = clamped - low;
  bilinear(chain[low], face, s, t, out, weight * (1 - blend));
  if (blend > 0) bilinear(chain[Math.min(chain.length - 1, low + 1)], face, s, t, out, weight * blend);
}

function bilinear(level: Level, face: number, s: number, t: number, out: number[], weight: number): void {
  const { size } = level;
  const data = level.faces[face];
  const fx = Math.min(size - 1, Math.max(0, s * size - 0.5));
  const fy = Math.min(size - 1, Math.max(0, t * size - 0.5));
  const x0 = Math.floor(fx);
  const y0 = Math.floor(fy);
  const x1 = Math.min(size - 1, x0 + 1);
  const y1 = Math.min(size - 1, y0 + 1);
  const wx = fx - x0;
  const wy = fy - y0;
  const w00 = (1 - wx) * (1 - wy) * weight;
  const w10 = wx * (1 - wy) * weight;
  const w01 = (1 - wx) * wy * weight;
  const w11 = wx * wy * weight;
  const [a, b, c, d] = [(y0 * size + x0) * 3, (y0 * size + x1) * 3, (y1 * size + x0) * 3, (y1 * size + x1) * 3];
  out[0] += data[a] * w00 + data[b] * w10 + data[c] * w01 + data[d] * w11;
  out[1] += data[a + 1] * w00 + data[b + 1] * w10 + data[c + 1] * w01 + data[d + 1] * w11;
  out[2] += data[a + 2] * w00 + data[b + 2] * w10 + data[c + 2] * w01 + data[d + 2] * w11;
}

function emptyLevel(size: number): Level {
  return { size, faces: Array.from({ length: 6 }, () => new Float32Array(size * size * 3)) };
}

function forEachTexel(level: Level, visit: (face: number, x: number, y: number, at: number) => void): void {
  for (let face = 0; face < 6; face++)
    for (let y = 0; y < level.size; y++) for (let x = 0; x < level.size; x++) visit(face, x, y, (y * level.size + x) * 3);
}

// The room seen from inside, four samples a texel as the generator averages
// them. Three mirrors a cube texture that is not a render target in x when
// it samples one, so each texel holds the light of its mirrored direction.
function roomCube(size: number): Level {
  const level = emptyLevel(size);
  const d = new Vector3();
  forEachTexel(level, (face, x, y, at) => {
    for (const [dx, dy] of [[-0.25, -0.25], [0.25, -0.25], [-0.25, 0.25], [0.25, 0.25]]) {
      texelDirection(face, x + dx, y + dy, size, d);
      d.x = -d.x;
      const [r, g, b] = roomRadiance(d);
      level.faces[face][at] += r / 4;
      level.faces[face][at + 1] += g / 4;
      level.faces[face][at + 2] += b / 4;
    }
  });
  return level;
}

// Each level the mean of four texels of the one above, down to one texel.
function mipChain(base: Level): Level[] {
  const chain = [base];
  while (chain[chain.length - 1].size > 1) {
    const above = chain[chain.length - 1];
    const level = emptyLevel(above.size / 2);
    forEachTexel(level, (face, x, y, at) => {
      for (let c = 0; c < 3; c++) {
        const read = (xx: number, yy: number) => above.faces[face][(yy * above.size + xx) * 3 + c];
        level.faces[face][at + c] =
          (read(2 * x, 2 * y) + read(2 * x + 1, 2 * y) + read(2 * x, 2 * y + 1) + read(2 * x + 1, 2 * y + 1)) / 4;
      }
    });
    chain.push(level);
  }
  return chain;
}

function radicalInverse(bits: number): number {
  bits = ((bits << 16) | (bits >>> 16)) >>> 0;
  bits = (((bits & 0x55555555) << 1) | ((bits & 0xaaaaaaaa) >>> 1)) >>> 0;
  bits = (((bits & 0x33333333) << 2) | ((bits & 0xcccccccc) >>> 2)) >>> 0;
  bits = (((bits & 0x0f0f0f0f) << 4) | ((bits & 0xf0f0f0f0) >>> 4)) >>> 0;
  bits = (((bits & 0x00ff00ff) << 8) | ((bits & 0xff00ff00) >>> 8)) >>> 0;
  return bits * 2.3283064365386963e-10;
}

export function lodToRoughness(lod: number, maxLod: number): number {
  return maxLod > 0 ? 1 - Math.sqrt(1 - lod / maxLod) : 0;
}

function tangentFrame(n: Vector3): [Vector3, Vector3] {
  const up = Math.abs(n.z) < 0.999 ? new Vector3(0, 0, 1) : new Vector3(1, 0, 0);
  const tangent = new Vector3().crossVectors(up, n).normalize();
  return [tangent, new Vector3().crossVectors(n, tangent)];
}

// GGX with visible-normal samples, the view along the normal.
function ggxLevel(source: Level[], size: number, roughness: number): Level {
  const level = emptyLevel(size);
  const alpha = roughness * roughness;
  const alpha2 = alpha * alpha;
  const lodBias = Math.log2(source[0].size) + 0.5 * Math.log2(6 / (GGX_SAMPLES * roughness ** 4)) + 0.5;
  const samples = Array.from({ length: GGX_SAMPLES }, (_, i) => {
    const [u, v] = [i / GGX_SAMPLES, radicalInverse(i)];
    const invQ = 1 / (1 - u + alpha2 * u);
    const phi = 2 * Math.PI * v;
    return {
      nDotL: (1 - u - alpha2 * u) * invQ,
      sinTheta: 2 * alpha * Math.sqrt(u * (1 - u)) * invQ,
      cos: Math.cos(phi),
      sin: Math.sin(phi),
      lod: Math.max(Math.log2(alpha2 * invQ) + lodBias, 0),
    };
  }).filter((sample) => sample.nDotL > 0);
  const n = new Vector3();
  forEachTexel(level, (face, x, y, at) => {
    texelDirection(face, x, y, size, n);
    const [tangent, bitangent] = tangentFrame(n);
    const colour = [0, 0, 0];
    let total = 0;
    for (const { nDotL, sinTheta, cos, sin, lod } of samples) {
      const lx = n.x * nDotL + (tangent.x * cos + bitangent.x * sin) * sinTheta;
      const ly = n.y * nDotL + (tangent.y * cos + bitangent.y * sin) * sinTheta;
      const lz = n.z * nDotL + (tangent.z * cos + bitangent.z * sin) * sinTheta;
      sampleLod(source, lx, ly, lz, lod, colour, nDotL);
      total += nDotL;
    }
    for (let c = 0; c < 3; c++) level.faces[face][at + c] = colour[c] / total;
  });
  return level;
}

// Every texel of a small copy of the source, weighted by the GGX lobe.
function integratedLevel(source: Level[], size: number, roughness: number): Level {
  const level = emptyLevel(size);
  const alpha = roughness * roughness;
  const alpha2 = alpha * alpha;
  const small = source[Math.log2(source[0].size / INTEGRATION_SIZE)];
  const texels: { d: Vector3; invDistance: number }[] = [];
  const texelSize = 2 / INTEGRATION_SIZE;
  for (let face = 0; face < 3; face++)
    for (let y = 0; y < INTEGRATION_SIZE; y++)
      for (let x = 0; x < INTEGRATION_SIZE; x++) {
        const [u, v] = [(x + 0.5) * texelSize - 1, (y + 0.5) * texelSize - 1];
        const d = face === 0 ? new Vector3(1, u, v) : face === 1 ? new Vector3(u, 1, v) : new Vector3(u, v, 1);
        texels.push({ d, invDistance: 1 / Math.sqrt(1 + u * u + v * v) });
      }
  const n = new Vector3();
  forEachTexel(level, (face, x, y, at) => {
    texelDirection(face, x, y, size, n);
    const colour = [0, 0, 0];
    let total = 0;
    for (const { d, invDistance } of texels) {
      let nDotL = n.dot(d);
      const side = nDotL < 0 ? -1 : 1;
      nDotL = Math.abs(nDotL) * invDistance;
      const denominator = 1 + alpha2 + (alpha2 - 1) * nDotL;
      const weight = (nDotL * invDistance ** 3) / (denominator * denominator);
      sampleLod([small], d.x * side, d.y * side, d.z * side, 0, colour, weight);
      total += weight;
    }
    for (let c = 0; c < 3; c++) level.faces[face][at + c] = colour[c] / total;
  });
  return level;
}

export function prefilteredLevels(size = PREFILTERED_SIZE, levels = PREFILTERED_LEVELS): Level[] {
  const source = mipChain(roomCube(size));
  const maxLod = levels - 1;
  return Array.from({ length: levels }, (_, lod) => {
    const roughness = lodToRoughness(lod, maxLod);
    if (lod === 0) return source[0];
    if (lod > maxLod - INTEGRATION_LEVELS) return integratedLevel(source, size >> lod, roughness);
    return ggxLevel(source, size >> lod, roughness);
  });
}

// The file: its mark, the size and the number of levels (32-bit, little
// endian), then each level's six faces as RGBA half floats.
export function prefilteredEnvironment(levels = prefilteredLevels()): Uint8Array {
  const texels = levels.reduce((sum, level) => sum + 6 * level.size * level.size, 0);
  const out = new Uint8Array(12 + texels * 8);
  const view = new DataView(out.buffer);
  out.set(new TextEncoder().encode(PREFILTERED_MAGIC));
  view.setUint32(4, levels[0].size, true);
  view.setUint32(8, levels.length, true);
  let offset = 12;
  for (const level of levels)
    for (const face of level.faces)
      for (let i = 0; i < level.size * level.size; i++, offset += 8) {
        for (let c = 0; c < 3; c++) view.setUint16(offset + c * 2, DataUtils.toHalfFloat(face[i * 3 + c]), true);
        view.setUint16(offset + 6, DataUtils.toHalfFloat(1), true);
      }
  return out;
}
