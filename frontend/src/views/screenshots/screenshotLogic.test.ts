import { describe, expect, it } from "vitest";
import { EMPTY_VIDEO_JSON, sortScreenshotNames, stepScreenshot, upscaledSize, type VideoJson } from "./screenshotLogic";

const video = (aspect_w: number, aspect_h: number): VideoJson => ({
  video: { scaler_modes: [{ width: 160, height: 144, aspect_w, aspect_h }] },
});

describe("upscaledSize", () => {
  it.each([
    ["a 10:9 mode", video(10, 9), 160, 144, { width: 1600, height: 1440 }],
    ["a 3:4 mode", video(3, 4), 160, 144, { width: 1080, height: 1440 }],
    ["a 4:3 mode, truncated", video(4, 3), 160, 144, { width: 1600, height: 1200 }],
    ["no video.json", EMPTY_VIDEO_JSON, 160, 144, { width: 1600, height: 1440 }],
    ["a size no mode has", video(10, 9), 240, 160, { width: 2400, height: 1600 }],
    ["an aspect of zero", video(0, 9), 160, 144, { width: 1600, height: 1440 }],
    ["an aspect that is not a number", video(Number.NaN, 9), 160, 144, { width: 1600, height: 1440 }],
    ["ten times up to the limit", EMPTY_VIDEO_JSON, 409, 100, { width: 4090, height: 1000 }],
    ["a large picture, held back", EMPTY_VIDEO_JSON, 1280, 960, { width: 3840, height: 2880, factor: 3 }],
    ["a picture past the limit, kept", EMPTY_VIDEO_JSON, 5000, 20, { width: 5000, height: 20, factor: 1 }],
  ])("%s", (_, settings, width, height, size) => {
    expect(upscaledSize(settings, width, height, false)).toStrictEqual(size);
  });

  it("keeps the picture's own size when raw", () => {
    expect(upscaledSize(video(3, 4), 160, 144, true)).toEqual({ width: 160, height: 144 });
  });

  it("takes a video.json without scaler modes as having none", () => {
    expect(upscaledSize({ video: {} } as VideoJson, 10, 10, false)).toEqual({ width: 100, height: 100 });
  });
});

describe("stepping through screenshots", () => {
  const names = sortScreenshotNames(["20240101_a.png", "20240301_c.png", "20240201_b.png"]);

  it("sorts the newest first", () => {
    expect(names).toEqual(["20240301_c.png", "20240201_b.png", "20240101_a.png"]);
  });

  it.each([
    ["20240201_b.png", 1, "20240101_a.png"],
    ["20240101_a.png", 1, "20240301_c.png"],
    ["20240301_c.png", -1, "20240101_a.png"],
    ["gone.png", 1, "20240301_c.png"],
    ["gone.png", -1, "20240101_a.png"],
  ] as const)("from %s by %d opens %s", (from, direction, to) => {
    expect(stepScreenshot(names, from, direction)).toBe(to);
  });
});
