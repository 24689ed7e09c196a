import { describe, expect, it } from "vitest";
import {
  CAMERA_COLOUR_PRESETS,
  cameraPhotoFileName,
  cameraPhotoStart,
  cameraSavPath,
  decodeCameraPhoto,
  isCameraGame,
} from "./cameraPhotos";
import type { RgbaImage } from "./rgbaImage";

const SAV_SIZE = 128 * 1024;
const MAP = [
  [10, 10, 10],
  [20, 20, 20],
  [30, 30, 30],
  [40, 40, 40],
] as const;

function sav(marker: string, size = SAV_SIZE): Uint8Array {
  const bytes = new Uint8Array(size);
  bytes.set(Array.from(marker, (character) => character.charCodeAt(0)), 12234);
  return bytes;
}

// Colour numbers of a decoded photo (-1 for a transparent pixel).
function colourNumbers(image: RgbaImage, x: number, y: number, width = 1): number[] {
  return Array.from({ length: width }, (_, dx) => {
    const at = (y * image.width + x + dx) * 4;
    return image.data[at + 3] === 0 ? -1 : image.data[at] / 10 - 1;
  });
}

describe("camera states", () => {
  it.each([
    ["Game Boy Camera", true],
    ["Pocket Camera", true],
    ["Game Boy Camera Gold", true],
    ["Game Boy Camera.gb", false],
    ["game boy camera", false],
  ])("%s offers the photo export: %s", (game, camera) => {
    expect(isCameraGame(game)).toBe(camera);
  });

  it("finds the battery memory beside the state and names photos by index", () => {
    expect(cameraSavPath("core.gb/20240101_000000_Camera.sta")).toBe("core.gb/20240101_000000_Camera.sav");
    expect(cameraSavPath("a.sta.sta")).toBe("a.sav.sta");
    expect(cameraPhotoFileName(7)).toBe("GB_CAMERA_7.png");
  });
});

describe("cameraPhotoStart", () => {
  it.each([
    ["Magic", 8192],
    [" Magi", 8193],
    ["magic", 8193],
    ["\0\0\0\0\0", 8193],
  ])("marker %j puts photo 0 at %i", (marker, start) => {
    expect(cameraPhotoStart(sav(marker))).toBe(start);
  });

  it("reads a file too short for the marker as unmarked", () => {
    expect(cameraPhotoStart(sav("Mag", 12237))).toBe(8193);
  });
});

describe("decodeCameraPhoto", () => {
  it("paints tiles from their two bit planes, row by row", () => {
    const bytes = sav("Magic");
    const photo = 8192 + 4096 * 2; // photo 2 of a marked memory
    bytes.fill(0xff, photo, photo + 16); // tile 0: colour 3 throughout
    bytes.set([0x80, 0x00, 0x00, 0x01], photo + 16); // tile 1: (0,0) colour 1, (7,1) colour 2
    bytes.set([0xaa, 0x55], photo + 16 * 16); // tile 16, first row: alternating colours 1 and 2
    const image = decodeCameraPhoto(bytes, 2, MAP);
    expect([image.width, image.height]).toEqual([128, 112]);
    expect(colourNumbers(image, 0, 0, 8)).toEqual([3, 3, 3, 3, 3, 3, 3, 3]);
    expect(colourNumbers(image, 0, 7, 8)).toEqual([3, 3, 3, 3, 3, 3, 3, 3]);
    expect(colourNumbers(image, 8, 0, 8)).toEqual([1, 0, 0, 0, 0, 0, 0, 0]);
    expect(colourNumbers(image, 8, 1, 8)).toEqual([0, 0, 0, 0, 0, 0, 0, 2]);
    expect(colourNumbers(image, 0, 8, 4)).toEqual([1, 2, 1, 2]);
    expect(colourNumbers(image, 127, 111)).toEqual([0]);
  });

  it("uses the colour map it is given", () => {
    const bytes = sav("");
    bytes.fill(0xff, 8193, 8193 + 16);
    const image = decodeCameraPhoto(bytes, 0, CAMERA_COLOUR_PRESETS.gb);
    expect(Array.from(image.data.subarray(0, 4))).toEqual([15, 56, 15, 255]);
  });

  it("leaves missing tiles and rows transparent in a short memory", () => {
    const bytes = new Uint8Array(8193 + 16 + 5); // unmarked; tile 0 whole, tile 1 with two full rows
    const image = decodeCameraPhoto(bytes, 0, MAP);
    expect(colourNumbers(image, 0, 7)).toEqual([0]);
    expect(colourNumbers(image, 8, 0, 8).concat(colourNumbers(image, 8, 1, 8))).not.toContain(-1);
    expect(colourNumbers(image, 8, 2)).toEqual([-1]);
    expect(colourNumbers(image, 16, 0)).toEqual([-1]);
    expect(decodeCameraPhoto(new Uint8Array(10), 29, MAP).data.every((value) => value === 0)).toBe(true);
  });
});
