// @vitest-environment happy-dom
import { describe, expect, test } from "vitest";
import { noisePixels, noiseTexture } from "./noise";

describe("noise textures", () => {
  test("grey levels span min to max with the noise and are opaque", () => {
    const low = noisePixels({ size: 2, min: 128, max: 255 }, () => -1);
    const high = noisePixels({ size: 2, min: 128, max: 255 }, () => 1);
    const mid = noisePixels({ size: 2, min: 235, max: 245 }, () => 0);
    expect(Array.from(low)).toEqual(Array(4).fill([128, 128, 128, 255]).flat());
    expect(Array.from(high.subarray(0, 4))).toEqual([255, 255, 255, 255]);
    expect(Array.from(mid.subarray(0, 4))).toEqual([240, 240, 240, 255]);
  });

  test("each pixel samples the noise on two circles of radius 2πN", () => {
    const calls: number[][] = [];
    noisePixels({ size: 4, min: 0, max: 255 }, (...args) => {
      calls.push(args);
      return 0;
    });
    const a = 2 * Math.PI * 4;
    expect(calls).toHaveLength(16);
    expect(calls[0]).toEqual([a, 0, a, 0]);
    // Pixel 6 is x 2, y 1: p = 2/16, q = 1/16.
    const [x, y, z, w] = calls[6];
    expect([x, y, z, w].map((v) => v.toFixed(6))).toEqual(
      [a * Math.cos(Math.PI / 4), a * Math.sin(Math.PI / 4), a * Math.cos(Math.PI / 8), a * Math.sin(Math.PI / 8)].map((v) =>
        v.toFixed(6),
      ),
    );
  });

  test("without a 2D canvas the model stops with its error", () => {
    HTMLCanvasElement.prototype.getContext = () => null;
    expect(() => noiseTexture({ size: 8, min: 0, max: 1 })).toThrow("failed to get canvas context");
  });
});
