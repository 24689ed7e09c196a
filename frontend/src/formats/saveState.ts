// Save states (".sta" under "Memories/Save States"): where their metadata
// lies, how they group, the date in their name, and their thumbnail.
import { pathSegments } from "../support/safePath";
import { readCoreLayout, readNativeLayout, type BinaryMetadata } from "./binaryMetadata";
import { createRgbaImage, type RgbaImage } from "./rgbaImage";

export const SAVE_STATES_FOLDER = "Memories/Save States";
export const NATIVE_GROUP = "Native";

// A state in a core's sub-folder was made by that core; one directly in the
// folder by a cartridge played on the handheld itself.
export function isNativeSaveState(statePath: string): boolean {
  return pathSegments(statePath).length <= 1;
}

export function saveStateGroupKey(statePath: string): string {
  return isNativeSaveState(statePath) ? NATIVE_GROUP : pathSegments(statePath)[0];
}

export function readSaveStateMetadata(statePath: string, bytes: Uint8Array): BinaryMetadata {
  return isNativeSaveState(statePath) ? readNativeLayout(bytes) : readCoreLayout(bytes, false);
}

const DATE_IN_NAME = /\/?(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})_/;

// Local time, from the first "yyyyMMdd_HHmmss_" in the path; digits that name
// no real moment (a 13th month) give no date rather than a rolled-over one.
export function saveStateDate(statePath: string): Date | undefined {
  const match = DATE_IN_NAME.exec(statePath);
  if (!match) return undefined;
  const [year, month, day, hours, minutes, seconds] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes, seconds);
  const same =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hours &&
    date.getMinutes() === minutes &&
    date.getSeconds() === seconds;
  return same ? date : undefined;
}

export const SAVE_STATE_THUMBNAIL = { WIDTH: 120, HEIGHT: 145, BYTES: 52_756 } as const;
const COLUMN_BYTES = 436;

// The thumbnail is the file's last 52,756 bytes: 121 stored columns of 109
// pixels (blue, green, red, unused), the first not shown, the rest mirrored
// into the picture and stretched by 4/3 to 145 rows. In a file shorter than
// that, the pixels whose bytes are missing stay transparent.
export function decodeSaveStateThumbnail(bytes: Uint8Array): RgbaImage {
  const { WIDTH, HEIGHT, BYTES } = SAVE_STATE_THUMBNAIL;
  const image = createRgbaImage(WIDTH, HEIGHT);
  const { data } = image;
  const start = bytes.length - BYTES;
  for (let column = 1; column <= WIDTH; column++) {
    const x = WIDTH - column;
    for (let y = 0; y < HEIGHT; y++) {
      const at = start + COLUMN_BYTES * column + 3 * y + (y % 4);
      if (at < 0) continue;
      const offset = (y * WIDTH + x) * 4;
      data[offset] = bytes[at + 2];
      data[offset + 1] = bytes[at + 1];
      data[offset + 2] = bytes[at];
      data[offset + 3] = 255;
    }
  }
  return image;
}
