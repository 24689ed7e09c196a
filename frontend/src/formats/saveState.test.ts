import { describe, expect, it } from "vitest";
import {
  decodeSaveStateThumbnail,
  readSaveStateMetadata,
  SAVE_STATE_THUMBNAIL,
  saveStateDate,
  saveStateGroupKey,
} from "./saveState";
import type { RgbaImage } from "./rgbaImage";

const { BYTES } = SAVE_STATE_THUMBNAIL;

function pixel(image: RgbaImage, x: number, y: number): number[] {
  const at = (y * image.width + x) * 4;
  return Array.from(image.data.subarray(at, at + 4));
}

// A thumbnail whose stored pixels come from `colour(column, stored)`, as
// blue, green, red; `prefix` bytes of other state data stand before it.
function thumbnail(colour: (column: number, stored: number) => [number, number, number], prefix = 0): Uint8Array {
  const bytes = new Uint8Array(prefix + BYTES);
  for (let column = 0; column < 121; column++)
    for (let stored = 0; stored < 109; stored++) bytes.set(colour(column, stored), prefix + 436 * column + 4 * stored);
  return bytes;
}

describe("saveStateGroupKey and layout", () => {
  it.each([
    ["Spiritualized.GB/20240131_235959_Tetris.sta", "Spiritualized.GB"],
    ["\\Spiritualized.GB\\a.sta", "Spiritualized.GB"],
    ["a.sta", "Native"],
    ["/a.sta", "Native"],
    ["\\a.sta", "Native"],
  ])("%s groups under %s", (path, key) => {
    expect(saveStateGroupKey(path)).toBe(key);
  });

  it("reads a core's state with the core layout and a cartridge's with the native one", () => {
    const bytes = new Uint8Array(1000);
    bytes.set([0x41, 0x42], 28);
    bytes.set([0x43], 68);
    expect(readSaveStateMetadata("core.x/a.sta", bytes).author).toBe("C");
    expect(readSaveStateMetadata("/a.sta", bytes)).toEqual({ author: "Native", core: "Native", game: "ABC", platform: "Native" });
    expect(readSaveStateMetadata("Native/a.sta", bytes).author).toBe("C"); // a core folder of that name is still a core's
  });
});

describe("saveStateDate", () => {
  it.each([
    ["core/20240131_235959_Tetris.sta", new Date(2024, 0, 31, 23, 59, 59)],
    ["20240101_000000_a.sta", new Date(2024, 0, 1, 0, 0, 0)],
    ["core/20240131_235959_x_20230101_000000_.sta", new Date(2024, 0, 31, 23, 59, 59)],
    ["core/Tetris.sta", undefined],
    ["core/20240131_2359_.sta", undefined],
    ["core/20241331_000000_.sta", undefined],
    ["core/20240230_000000_.sta", undefined],
  ])("%s", (path, date) => {
    expect(saveStateDate(path)).toEqual(date);
  });
});

describe("decodeSaveStateThumbnail", () => {
  it("mirrors the stored columns and never shows stored column 0", () => {
    const image = decodeSaveStateThumbnail(
      thumbnail((column) => (column === 0 ? [0, 0, 255] : column === 1 ? [255, 255, 255] : [0, 0, 0]), 5000),
    );
    expect([image.width, image.height]).toEqual([120, 145]);
    for (let y = 0; y < 145; y++) {
      expect(pixel(image, 119, y)).toEqual([255, 255, 255, 255]);
      expect(pixel(image, 118, y)).toEqual([0, 0, 0, 255]);
      expect(pixel(image, 0, y)).toEqual([0, 0, 0, 255]);
    }
  });

  it("stretches 109 stored pixels to 145 rows, rows 4k+3 and 4k+4 alike", () => {
    const image = decodeSaveStateThumbnail(thumbnail((column, stored) => [stored, column, 7]));
    const storedOfRow = (x: number, y: number) => pixel(image, x, y)[2];
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8, 143, 144].map((y) => storedOfRow(60, y))).toEqual([0, 1, 2, 3, 3, 4, 5, 6, 6, 108, 108]);
    for (let y = 3; y < 144; y += 4) expect(pixel(image, 10, y)).toEqual(pixel(image, 10, y + 1));
    expect(pixel(image, 60, 0)).toEqual([7, 60, 0, 255]); // red, green, blue from bytes 2, 1, 0
  });

  it("leaves the pixels of a short file's missing bytes transparent", () => {
    const full = thumbnail(() => [9, 9, 9]);
    const image = decodeSaveStateThumbnail(full.subarray(BYTES - 436 * 2)); // the last two stored columns, partly
    expect(pixel(image, 0, 144)).toEqual([9, 9, 9, 255]); // column 120, last row
    expect(pixel(image, 1, 0)).toEqual([9, 9, 9, 255]); // column 119 starts inside the bytes there are
    expect(pixel(image, 2, 0)).toEqual([0, 0, 0, 0]);
    expect(decodeSaveStateThumbnail(new Uint8Array(0)).data.every((value) => value === 0)).toBe(true);
  });
});
