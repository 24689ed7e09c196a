import { describe, expect, it } from "vitest";
import { CORE_ICON, decodeDeviceImage, encodeDeviceImage, PLATFORM_IMAGE } from "./deviceImage";
import type { RgbaImage } from "./rgbaImage";

const { WIDTH, HEIGHT } = PLATFORM_IMAGE;

function pixel(image: RgbaImage, x: number, y: number): number[] {
  const at = (y * image.width + x) * 4;
  return Array.from(image.data.subarray(at, at + 4));
}

function blackPixels(image: RgbaImage): [number, number][] {
  const found: [number, number][] = [];
  for (let y = 0; y < image.height; y++)
    for (let x = 0; x < image.width; x++) if (pixel(image, x, y)[0] === 0) found.push([x, y]);
  return found;
}

describe("decodeDeviceImage", () => {
  it.each([
    [0, [520, 0]],
    [2 * 165, [519, 0]],
    [2, [520, 1]],
    [2 * (WIDTH * HEIGHT - 1), [0, 164]],
  ])("a dark byte at %i paints only pixel %j", (index, at) => {
    const bytes = new Uint8Array(171_930);
    bytes[index] = 255;
    bytes[index + 1] = 77; // the second byte of a pixel is ignored
    const image = decodeDeviceImage(bytes, WIDTH, HEIGHT);
    expect(blackPixels(image)).toEqual([at]);
    expect(pixel(image, 10, 10)).toEqual([255, 255, 255, 255]);
  });

  it("shows an all-zero icon as a white square", () => {
    const image = decodeDeviceImage(new Uint8Array(2592), CORE_ICON.WIDTH, CORE_ICON.HEIGHT);
    expect(image.data.every((value) => value === 255)).toBe(true);
  });

  it("ignores bytes past the picture and shows missing ones white", () => {
    const long = decodeDeviceImage(Uint8Array.of(0, 0, 0, 0, 200, 0, 255, 0), 1, 2);
    expect([pixel(long, 0, 0), pixel(long, 0, 1)]).toEqual([
      [255, 255, 255, 255],
      [255, 255, 255, 255],
    ]);
    const short = decodeDeviceImage(Uint8Array.of(100), 2, 1);
    expect([pixel(short, 1, 0), pixel(short, 0, 0)]).toEqual([
      [155, 155, 155, 255],
      [255, 255, 255, 255],
    ]);
  });
});

describe("encodeDeviceImage", () => {
  it("keeps every grey level of the red channel and writes zero second bytes", () => {
    const width = 17;
    const height = 16; // 272 pixels: every level from 0 to 255 appears
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let index = 0; index < width * height; index++) {
      rgba.set([index % 256, 13, 200, index % 3 ? 255 : 0], index * 4);
    }
    const encoded = encodeDeviceImage(rgba, width, height);
    expect(encoded).toHaveLength(2 * width * height);
    expect(encoded.filter((_, index) => index % 2 === 1).every((value) => value === 0)).toBe(true);
    const decoded = decodeDeviceImage(encoded, width, height);
    for (let index = 0; index < width * height; index++) {
      expect(decoded.data[index * 4]).toBe(rgba[index * 4]);
    }
  });

  it("stores the top right pixel first", () => {
    const rgba = new Uint8ClampedArray(2 * 1 * 4);
    rgba.set([10, 0, 0, 255, 20, 0, 0, 255]);
    expect(Array.from(encodeDeviceImage(rgba, 2, 1))).toEqual([235, 0, 245, 0]);
  });

  it("refuses a pixel array smaller than the surface", () => {
    expect(() => encodeDeviceImage(new Uint8ClampedArray(4), 2, 1)).toThrow(RangeError);
  });
});
