// The 4-byte analogue video and SNAC controller settings shared by one
// author's cores: a big-endian word, video mode in bits 20-31, controller in
// bits 12-19.

export const CRT_SETTINGS_PATH = "Assets/hvpatreon/common/crtcfg.bin";

export const VIDEO_MODES = [
  { code: 0x820, text: "RBGS (SCART)" },
  { code: 0xc08, text: "RGsB" },
  { code: 0xa08, text: "YPbPr (Component video)" },
  { code: 0x900, text: "Y/C NTSC (SVideo, Composite video)" },
  { code: 0x980, text: "Y/C PAL (SVideo, Composite video)" },
  { code: 0x801, text: "Scandoubler RGBHV (SCANLINES 0%)" },
  { code: 0x803, text: "Scandoubler RGBHV (SCANLINES 25%)" },
  { code: 0x805, text: "Scandoubler RGBHV (SCANLINES 50%)" },
  { code: 0x807, text: "Scandoubler RGBHV (SCANLINES 75%)" },
  { code: 0x000, text: "Disable Analog Video" },
] as const;

export const SNAC_CONTROLLERS = [
  { code: 0, text: "None" },
  { code: 1, text: "DB15 Normal" },
  { code: 2, text: "NES" },
  { code: 3, text: "SNES" },
  { code: 5, text: "PCE 2BTN/6BTN" },
  { code: 6, text: "PCE Multitap" },
] as const;

export interface CrtSettings {
  video: string;
  snac: string;
}

export const DEFAULT_CRT_SETTINGS: CrtSettings = { video: "Disable Analog Video", snac: "None" };

// A missing or short file, or a code either table lacks, reads as the
// default for both values.
export function readCrtSettings(bytes: Uint8Array | null): CrtSettings {
  if (!bytes || bytes.length < 4) return DEFAULT_CRT_SETTINGS;
  const word = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, false);
  const video = VIDEO_MODES.find((mode) => mode.code === word >>> 20);
  const snac = SNAC_CONTROLLERS.find((controller) => controller.code === ((word >>> 12) & 0xff));
  return video && snac ? { video: video.text, snac: snac.text } : DEFAULT_CRT_SETTINGS;
}

export function encodeCrtSettings(settings: CrtSettings = DEFAULT_CRT_SETTINGS): Uint8Array {
  const video = VIDEO_MODES.find((mode) => mode.text === settings.video);
  if (!video) throw new Error(`Non-video value ${settings.video}`);
  const snac = SNAC_CONTROLLERS.find((controller) => controller.text === settings.snac);
  if (!snac) throw new Error(`Non-snac value ${settings.snac}`);
  const bytes = new Uint8Array(4);
  new DataView(bytes.buffer).setUint32(0, ((video.code << 20) | (snac.code << 12)) >>> 0, false);
  return bytes;
}
