// Photos of the Game Boy Camera, read from the battery memory (".sav") beside
// a save state of the cartridge: 30 photos of 16 × 14 two-bit tiles.
import { createRgbaImage, type RgbaImage } from "./rgbaImage";
import type { Rgb } from "./palette";

export const CAMERA_GAMES: readonly string[] = ["Game Boy Camera", "Pocket Camera", "Game Boy Camera Gold"];
export const CAMERA_PHOTO = { WIDTH: 128, HEIGHT: 112, COUNT: 30, BYTES: 3584 } as const;

export type CameraColourMap = readonly [Rgb, Rgb, Rgb, Rgb];

export const CAMERA_COLOUR_PRESETS = {
  blackAndWhite: [[255, 255, 255], [192, 192, 192], [96, 96, 96], [0, 0, 0]],
  gb: [[155, 188, 15], [139, 172, 15], [48, 98, 48], [15, 56, 15]],
  gbPlayer: [[255, 255, 255], [255, 192, 0], [160, 96, 0], [0, 0, 0]],
} as const satisfies Record<string, CameraColourMap>;

export function isCameraGame(game: string): boolean {
  return CAMERA_GAMES.includes(game);
}

export function cameraSavPath(statePath: string): string {
  return statePath.replace(".sta", ".sav");
}

export function cameraPhotoFileName(index: number): string {
  return `GB_CAMERA_${index}.png`;
}

const MARKER_AT = 12234;
const PHOTO_STRIDE = 4096;

// Memory that carries the "Magic" marker keeps its photos one byte earlier.
export function cameraPhotoStart(sav: Uint8Array): number {
  const marker = String.fromCharCode(...sav.subarray(MARKER_AT, MARKER_AT + 5)).trim();
  return marker === "Magic" ? 8192 : 8193;
}

// Tile rows whose two bytes are not in the file stay transparent.
export function decodeCameraPhoto(sav: Uint8Array, index: number, colours: CameraColourMap): RgbaImage {
  const { WIDTH, BYTES } = CAMERA_PHOTO;
  const image = createRgbaImage(WIDTH, CAMERA_PHOTO.HEIGHT);
  const { data } = image;
  const from = cameraPhotoStart(sav) + PHOTO_STRIDE * index;
  const photo = sav.subarray(Math.min(from, sav.length), Math.min(from + BYTES, sav.length));
  for (let tile = 0; tile * 16 < photo.length; tile++) {
    const originX = 8 * (tile % 16);
    const originY = 8 * Math.floor(tile / 16);
    for (let row = 0; row < 8; row++) {
      const at = tile * 16 + 2 * row;
      if (at + 1 >= photo.length) break;
      const low = photo[at];
      const high = photo[at + 1];
      for (let column = 0; column < 8; column++) {
        const bit = 7 - column;
        const colour = colours[((low >> bit) & 1) | (((high >> bit) & 1) << 1)];
        const offset = ((originY + row) * WIDTH + originX + column) * 4;
        data[offset] = colour[0];
        data[offset + 1] = colour[1];
        data[offset + 2] = colour[2];
        data[offset + 3] = 255;
      }
    }
  }
  return image;
}
