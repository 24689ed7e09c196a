import { describe, expect, it } from "vitest";
import { decodeLibraryImage, libraryImagePath, readLibraryImageSize } from "./libraryImage";

function libraryFile(width: number, height: number, pixels: number[][] = [], extra = 0): Uint8Array {
  const bytes = new Uint8Array(8 + 4 * width * height + extra);
  bytes.set([0xde, 0xad, 0xbe, 0xef, width & 0xff, width >> 8, height & 0xff, height >> 8]);
  pixels.forEach((record, index) => bytes.set(record, 8 + 4 * index));
  return bytes;
}

describe("library image header", () => {
  it.each([
    [[160, 0, 144, 0], 160, 144],
    [[4, 1, 0, 1], 260, 256],
    [[0, 4, 0, 2], 1024, 512],
  ])("bytes 4-7 %j give %i × %i", (header, width, height) => {
    const bytes = new Uint8Array(8);
    bytes.set(header, 4);
    expect(readLibraryImageSize(bytes)).toEqual({ width, height });
  });
});

describe("decodeLibraryImage", () => {
  it("walks the records column by column from the right, as blue, green, red, alpha", () => {
    const result = decodeLibraryImage(
      libraryFile(2, 2, [
        [1, 2, 3, 4],
        [5, 6, 7, 8],
        [9, 10, 11, 12],
        [13, 14, 15, 16],
      ]),
    );
    if (result.kind !== "image") throw new Error("expected a picture");
    const { width, height, data } = result.image;
    expect([width, height]).toEqual([2, 2]);
    // (0,0) (1,0) / (0,1) (1,1)
    expect(Array.from(data)).toEqual([11, 10, 9, 12, 3, 2, 1, 4, 15, 14, 13, 16, 7, 6, 5, 8]);
  });

  it("reads a 1024-wide image and ignores records past the picture", () => {
    expect(decodeLibraryImage(libraryFile(1024, 1)).kind).toBe("image");
    expect(decodeLibraryImage(libraryFile(1, 1, [], 40)).kind).toBe("image");
  });

  it.each([
    ["shorter than its header", new Uint8Array(7)],
    ["of zero width", libraryFile(0, 4)],
    ["of zero height", libraryFile(4, 0)],
    ["wider than 1024", libraryFile(1025, 1)],
    ["taller than 1024", libraryFile(1, 1025)],
  ])("a file %s shows the placeholder", (_, bytes) => {
    expect(decodeLibraryImage(bytes)).toEqual({ kind: "placeholder" });
  });

  it("a file cut short in its pixels shows those it has, the rest transparent", () => {
    const whole = libraryFile(2, 2, [
      [1, 2, 3, 4],
      [5, 6, 7, 8],
      [9, 10, 11, 12],
    ]);
    // The third record lacks its last byte: only the right column is there.
    const result = decodeLibraryImage(whole.subarray(0, 8 + 4 * 3 - 1));
    if (result.kind !== "image") throw new Error("expected a picture");
    expect(Array.from(result.image.data)).toEqual([0, 0, 0, 0, 3, 2, 1, 4, 0, 0, 0, 0, 7, 6, 5, 8]);
  });
});

describe("libraryImagePath", () => {
  it.each([
    [0x0a1b2c3d, "DMG", "System/Library/Images/GB/a1b2c3d.bin"],
    [0x0a1b2c3d, "CGB", "System/Library/Images/GB/a1b2c3d.bin"],
    [0xffffffff, "GBA", "System/Library/Images/GBA/ffffffff.bin"],
    [-1, "GG", "System/Library/Images/GG/ffffffff.bin"],
  ])("%i on %s", (crc, platform, path) => {
    expect(libraryImagePath(crc, platform)).toBe(path);
  });

  it("refuses a platform name that climbs out of the folder", () => {
    expect(() => libraryImagePath(1, "..")).toThrow('may not contain ".."');
  });
});
