// The Screenshots view's rules, apart from React and the page's canvas.

export const SCREENSHOTS_FOLDER = "Memories/Screenshots";

export type ImageMode = "upscaled" | "raw";

export type ScalerMode = { width: number; height: number; aspect_w: number; aspect_h: number };
export type VideoJson = { video: { scaler_modes: ScalerMode[]; magic?: string; [key: string]: unknown } };

export const EMPTY_VIDEO_JSON: VideoJson = { video: { scaler_modes: [], magic: "APF_VER_1" } };

// The device names its screenshots by time, so the newest sorts first.
export function sortScreenshotNames(names: readonly string[]): string[] {
  return [...names].sort((a, b) => b.localeCompare(a));
}

const usable = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;

// Ten times the picture, but no side past this: a larger canvas takes a
// long while to draw and encode, or cannot be had at all.
export const UPSCALE_MAX_SIDE = 4096;
const TENFOLD = 10;

// `factor` is there when the ten-times rule was held back by the limit above.
export type UpscaledSize = { width: number; height: number; factor?: number };

function tenfold(width: number, height: number): UpscaledSize {
  const factor = Math.max(1, Math.min(TENFOLD, Math.floor(UPSCALE_MAX_SIDE / Math.max(width, height, 1))));
  const size = { width: width * factor, height: height * factor };
  return factor === TENFOLD ? size : { ...size, factor };
}

// The size of the upscaled picture: the core's video aspect at 1440 high or
// 1600 wide for a matching scaler mode, else ten times the picture (less for
// a large one).
export function upscaledSize(video: VideoJson, width: number, height: number, raw: boolean): UpscaledSize {
  if (raw) return { width, height };
  const modes = Array.isArray(video.video?.scaler_modes) ? video.video.scaler_modes : [];
  const mode = modes.find((candidate) => candidate.width === width && candidate.height === height);
  if (!mode || !usable(mode.aspect_w) || !usable(mode.aspect_h)) return tenfold(width, height);
  if (mode.aspect_h > mode.aspect_w) return { width: Math.trunc((1440 * mode.aspect_w) / mode.aspect_h), height: 1440 };
  return { width: 1600, height: Math.trunc((1600 * mode.aspect_h) / mode.aspect_w) };
}

// One step through the sorted list, round at both ends; a name no longer in
// the list steps to the first (forward) or the last (back).
export function stepScreenshot(names: readonly string[], current: string, direction: 1 | -1): string | null {
  if (names.length === 0) return null;
  const index = names.indexOf(current);
  if (index < 0) return direction === 1 ? names[0] : names[names.length - 1];
  return names[(index + direction + names.length) % names.length];
}

export const coreIdOf = (record: { author: string; core: string }) => `${record.author}.${record.core}`;
