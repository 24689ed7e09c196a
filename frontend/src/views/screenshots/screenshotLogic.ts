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

// The size of the upscaled picture: the core's video aspect at 1440 high or
// 1600 wide for a matching scaler mode, else ten times the picture.
export function upscaledSize(video: VideoJson, width: number, height: number, raw: boolean): { width: number; height: number } {
  if (raw) return { width, height };
  const modes = Array.isArray(video.video?.scaler_modes) ? video.video.scaler_modes : [];
  const mode = modes.find((candidate) => candidate.width === width && candidate.height === height);
  if (!mode || !usable(mode.aspect_w) || !usable(mode.aspect_h)) return { width: width * 10, height: height * 10 };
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
