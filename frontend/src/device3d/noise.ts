// Grey noise textures for roughness, bump and clear-coat maps, made once per
// parameter set for the run.
import { CanvasTexture, RepeatWrapping, type Texture } from "three";
import { SimplexNoise } from "three/addons/math/SimplexNoise.js";
import type { NoiseSpec } from "./materials";

type Noise4 = (x: number, y: number, z: number, w: number) => number;

// RGBA pixels of one texture: pixel d (row by row) samples 4-D simplex noise
// at (A cos 2πp, A sin 2πp, A cos 2πq, A sin 2πq) with p = x/N², q = y/N² and
// A = 2πN, scaled from [-1, 1] into [min, max].
export function noisePixels({ size, min, max }: NoiseSpec, noise: Noise4): Uint8ClampedArray {
  const a = 2 * Math.PI * size;
  // x and y run through the same angles, so one table serves both.
  const circle = Array.from({ length: size }, (_, i) => {
    const angle = (2 * Math.PI * i) / (size * size);
    return [a * Math.cos(angle), a * Math.sin(angle)];
  });
  const pixels = new Uint8ClampedArray(size * size * 4);
  for (let y = 0; y < size; y++) {
    const [z, w] = circle[y];
    for (let x = 0; x < size; x++) {
      const v = (noise(circle[x][0], circle[x][1], z, w) + 1) / 2;
      const grey = Math.round(min + v * (max - min));
      pixels.set([grey, grey, grey, 255], (y * size + x) * 4);
    }
  }
  return pixels;
}

// Three's simplex noise fills its table with one draw per entry; feeding it a
// shuffled 0..255 makes the table a true permutation.
function shuffledSource(random: () => number = Math.random): { random: () => number } {
  const table = Array.from({ length: 256 }, (_, i) => i);
  for (let i = table.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [table[i], table[j]] = [table[j], table[i]];
  }
  let next = 0;
  return { random: () => (table[next++ % 256] + 0.5) / 256 };
}

const textures = new Map<string, Texture>();
let simplex: SimplexNoise | undefined;

export function noiseTexture(spec: NoiseSpec): Texture {
  const key = `${spec.size}/${spec.min}/${spec.max}`;
  const known = textures.get(key);
  if (known) return known;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = spec.size;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("failed to get canvas context");
  simplex ??= new SimplexNoise(shuffledSource());
  const noise = simplex;
  const image = context.createImageData(spec.size, spec.size);
  image.data.set(noisePixels(spec, (x, y, z, w) => noise.noise4d(x, y, z, w)));
  context.putImageData(image, 0, 0);
  const texture = new CanvasTexture(canvas);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.repeat.set(0.25, 0.25);
  textures.set(key, texture);
  return texture;
}
