// The coloured box art of the handheld's cartridge library: an 8-byte header
// with the width and height, then blue, green, red, alpha per pixel, column by
// column from the rightmost column, each column top to bottom.
import { joinUnder } from "../support/safePath";
import { createRgbaImage, type RgbaImage } from "./rgbaImage";

export const LIBRARY_IMAGES_FOLDER = "System/Library/Images";
export const LIBRARY_IMAGE_MAX_SIDE = 1024;
const HEADER = 8;

// "placeholder" tells the caller to draw its stand-in picture: the file was
// too short for its header or its pixels, or named an impossible size.
export type LibraryImage = { kind: "image"; image: RgbaImage } | { kind: "placeholder" };

export function readLibraryImageSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (bytes.length < HEADER) return null;
  return { width: bytes[4] | (bytes[5] << 8), height: bytes[6] | (bytes[7] << 8) };
}

export function decodeLibraryImage(bytes: Uint8Array): LibraryImage {
  const size = readLibraryImageSize(bytes);
  if (!size) return { kind: "placeholder" };
  const { width, height } = size;
  const fits = (side: number) => side > 0 && side <= LIBRARY_IMAGE_MAX_SIDE;
  if (!fits(width) || !fits(height) || bytes.length < HEADER + 4 * width * height) return { kind: "placeholder" };

  const image = createRgbaImage(width, height);
  const { data } = image;
  let index = HEADER;
  for (let column = 0; column < width; column++) {
    const x = width - 1 - column;
    for (let y = 0; y < height; y++, index += 4) {
      const offset = (y * width + x) * 4;
      data[offset] = bytes[index + 2];
      data[offset + 1] = bytes[index + 1];
      data[offset + 2] = bytes[index];
      data[offset + 3] = bytes[index + 3];
    }
  }
  return { kind: "image", image };
}

// Both monochrome and colour Game Boy games share the "GB" folder; the file is
// the ROM's CRC-32 in lower-case hexadecimal without leading zeros.
export function libraryImagePath(crc32: number, platform: string): string {
  const folder = platform === "DMG" || platform === "CGB" ? "GB" : platform;
  return joinUnder(LIBRARY_IMAGES_FOLDER, `${folder}/${(crc32 >>> 0).toString(16)}.bin`);
}
