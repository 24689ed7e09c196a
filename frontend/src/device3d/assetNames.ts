// The handheld's mesh, light and mask files, made at build time by
// scripts/device-assets and served from this folder of the build.
export const ASSET_FOLDER = "device";

export const STL_PARTS = [
  "front",
  "front_logo",
  "back",
  "dpad",
  "convex_button",
  "concave_button",
  "shoulder_button",
  "power_button",
  "volume_button",
] as const;

export type StlPart = (typeof STL_PARTS)[number];

export const BOARD_FILE = "board.glb";
// The room's light, prefiltered (prefiltered.ts).
export const ENVIRONMENT_FILE = "small_empty_room_1_1k.pmrem";
export const GLASS_MASK_FILE = "screen_glass_mask.png";

export function assetUrl(file: string): string {
  return `/${ASSET_FOLDER}/${file}`;
}

export const stlFile = (part: StlPart) => `${part}.stl`;
