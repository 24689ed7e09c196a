// The screen glass's alpha mask: white where the glass is, black outside its
// rounded corners. It is stretched over a plane of the glass's size, so the
// corners are drawn elliptical in pixels to come out round on the device.
import { LAYOUT } from "../../src/device3d/layout.ts";
import { encodeGreyPng } from "./images.ts";

export const GLASS_CORNER = 0.9; // model units

export function glassMask(size = 1024): Uint8Array {
  const [width, height] = LAYOUT.glass.size;
  const rx = (GLASS_CORNER / width) * size;
  const ry = (GLASS_CORNER / height) * size;
  const grey = new Uint8Array(size * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      // Distance into the corner square, in corner radii.
      const dx = Math.max(0, rx - (x + 0.5), x + 0.5 - (size - rx)) / rx;
      const dy = Math.max(0, ry - (y + 0.5), y + 0.5 - (size - ry)) / ry;
      grey[y * size + x] = dx * dx + dy * dy <= 1 ? 255 : 0;
    }
  }
  return encodeGreyPng(size, size, grey);
}
