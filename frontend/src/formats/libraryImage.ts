// The coloured box art of the handheld's cartridge library: an 8-byte header
// with the width and height, then blue, green, red, alpha per pixel, column by
// column from the rightmost column, each column top to bottom.
import { joinUnder } from "../support/safePath";
import { createRgbaImage, type RgbaImage } from "./rgbaImage";

export const LIBRARY_IMAGES_FOLDER = "System/Library/Images";
export const LIBRARY_IMAGE_MAX_SIDE = 1024;
const HEADER = 8;

// "placeholder" tells the caller to draw its stand-in picture: the file was
// too short for its header or named an impossible size. A file cut short in
// its pixels gives the pixels it has; the rest stay transparent.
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
  if (!fits(width) || !fits(height)) return { kind: "placeholder" };

  const image = createRgbaImage(width, height);
  const { data } = image;
  const end = Math.min(bytes.length, HEADER + 4 * width * height);
  let index = HEADER;
  for (let column = 0; column < width && index + 4 <= end; column++) {
    const x = width - 1 - column;
    for (let y = 0; y < height && index + 4 <= end; y++, index += 4) {
      const offset = (y * width + x) * 4;
      data[offset] = bytes[index + 2];
      data[offset + 1] = bytes[index + 1];
      data[offset + 2] = bytes[index];
      data[offset + 3] = bytes[index + 3];
    }
  }
  return { kind: "image", image };
}

// The stand-in for a game without a library image: a light frame on grey
// with a "?" in the device's font, 140 pixels square.
export const LIBRARY_PLACEHOLDER_SIDE = 140;
export function drawLibraryPlaceholder(context: CanvasRenderingContext2D, font: string): void {
  context.fillStyle = "rgb(200,200,200)";
  context.fillRect(0, 0, LIBRARY_PLACEHOLDER_SIDE, LIBRARY_PLACEHOLDER_SIDE);
  context.fillStyle = "rgb(235,235,235)";
  context.fillRect(10, 10, 120, 120);
  context.font = `120px ${font}`;
  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillStyle = "rgb(20,20,20)";
  context.fillText("?", 70, 80);
}

// Both monochrome and colour Game Boy games share the "GB" folder; the file is
// the ROM's CRC-32 in lower-case hexadecimal without leading zeros.
export function libraryImagePath(crc32: number, platform: string): string {
  const folder = platform === "DMG" || platform === "CGB" ? "GB" : platform;
  return joinUnder(LIBRARY_IMAGES_FOLDER, `${folder}/${(crc32 >>> 0).toString(16)}.bin`);
}
