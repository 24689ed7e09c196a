// The display modes a core offers in its video.json: which are on, and the
// file written when one is turned on or off. No React here.

export type DisplayMode = { key: string; id: number; needsCoreSupport: boolean };

const mode = (key: string, id: number, needsCoreSupport = false): DisplayMode => ({ key, id, needsCoreSupport });

// The order the bubbles are shown in.
export const DISPLAY_MODES: readonly DisplayMode[] = [
  mode("crt_trinitron", 0x10),
  mode("grayscale_lcd", 0x20),
  mode("original_gb_dmg", 0x21, true),
  mode("original_gbp", 0x22, true),
  mode("original_gbp_light", 0x23, true),
  mode("reflective_color_lcd", 0x30),
  mode("original_gbc_lcd", 0x31),
  mode("original_gbc_lcd_plus", 0x32),
  mode("backlit_color_lcd", 0x40),
  mode("original_gba_lcd", 0x41),
  mode("original_gba_sp_101", 0x42),
  mode("original_gg", 0x51),
  mode("original_gg_plus", 0x52),
  mode("original_ngp", 0x61),
  mode("original_ngpc", 0x62),
  mode("original_ngpc_plus", 0x63),
  mode("turboexpress", 0x71),
  mode("pc_engine_lt", 0x72),
  mode("original_lynx", 0x81),
  mode("original_lynx_plus", 0x82),
  mode("pinball_neon_matrix", 0xe0),
  mode("vacuum_fluorescent", 0xe1),
];

// The device takes no more than this many.
export const DISPLAY_MODE_LIMIT = 16;

export type VideoFile = {
  video?: { display_modes?: { id?: unknown }[]; scaler_modes?: { height?: unknown }[]; [key: string]: unknown };
  [key: string]: unknown;
};

function modeId(id: unknown): number | null {
  const number = typeof id === "number" ? id : typeof id === "string" ? parseInt(id, 16) : NaN;
  return Number.isInteger(number) ? number : null;
}

// The ids in the file's order. Without a list, a core with a scaler mode
// of CRT height (above 200 and below 400 lines) starts with CRT Trinitron.
export function currentDisplayModes(file: VideoFile): number[] {
  const video = file.video ?? {};
  if (Array.isArray(video.display_modes)) {
    const ids = video.display_modes.map((entry) => modeId(entry?.id)).filter((id): id is number => id !== null);
    return [...new Set(ids)];
  }
  const scalers = Array.isArray(video.scaler_modes) ? video.scaler_modes : [];
  const crtHeight = scalers.some((scaler) => typeof scaler?.height === "number" && scaler.height > 200 && scaler.height < 400);
  return crtHeight ? [0x10] : [];
}

// A mode turned off leaves its place; one turned on goes to the end.
export const toggleDisplayMode = (ids: readonly number[], id: number): number[] =>
  ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];

// Asked first: a mode the core itself must know of, being turned on.
export const needsWarning = (ids: readonly number[], id: number) =>
  !ids.includes(id) && DISPLAY_MODES.some((entry) => entry.id === id && entry.needsCoreSupport);

export const displayModeIdText = (id: number) => "0x" + id.toString(16).padStart(2, "0");

// The file's other members, and those of `video`, stay where they are.
export function withDisplayModes(file: VideoFile, ids: readonly number[]): VideoFile {
  const display_modes = ids.map((id) => ({ id: displayModeIdText(id) }));
  return { ...file, video: { ...file.video, display_modes } };
}
