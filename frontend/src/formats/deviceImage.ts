// The handheld's headerless grey-scale pictures (platform banners, core
// icons): two bytes a pixel, darkness first, stored column by column from the
// rightmost column, each column top to bottom.
import { createRgbaImage, type RgbaImage } from "./rgbaImage";

export const PLATFORM_IMAGE = { WIDTH: 521, HEIGHT: 165 } as const;
export const CORE_ICON = { WIDTH: 36, HEIGHT: 36 } as const;

export function deviceImageSize(width: number, height: number): number {
  return 2 * width * height;
}

// Bytes past the picture are ignored; pixels a short file has no byte for
// show white, as an absent image does.
export function decodeDeviceImage(bytes: Uint8Array, width: number, height: number): RgbaImage {
  const image = createRgbaImage(width, height);
  const { data } = image;
  let index = 0;
  for (let x = width - 1; x >= 0; x--) {
    for (let y = 0; y < height; y++, index += 2) {
      const grey = 255 - (index < bytes.length ? bytes[index] : 0);
      const offset = (y * width + x) * 4;
      data[offset] = grey;
      data[offset + 1] = grey;
      data[offset + 2] = grey;
      data[offset + 3] = 255;
    }
  }
  return image;
}

// Takes the red channel of an sRGB surface: the banner editor draws in grey.
export function encodeDeviceImage(rgba: ArrayLike<number>, width: number, height: number): Uint8Array {
  if (rgba.length < width * height * 4) {
    throw new RangeError(`A ${width} × ${height} image needs ${width * height * 4} RGBA bytes, got ${rgba.length}`);
  }
  const out = new Uint8Array(deviceImageSize(width, height));
  let index = 0;
  for (let x = width - 1; x >= 0; x--) {
    for (let y = 0; y < height; y++, index += 2) {
      out[index] = 255 - rgba[(y * width + x) * 4];
    }
  }
  return out;
}
