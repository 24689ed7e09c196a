// Game Boy palettes: the 56-byte ".pal" file, the colours record the views
// and the preview work with, and the one-line palette code users share.
import { normalisedPath, pathSegments } from "../support/safePath";
import { createRgbaImage, type RgbaImage } from "./rgbaImage";

export type Rgb = readonly [number, number, number];
export type FourColours = readonly [Rgb, Rgb, Rgb, Rgb];

// Each group in shade order 0 to 3 (shade 0 is what colour number 0 shows).
export interface PaletteColours {
  background: FourColours;
  obj0: FourColours;
  obj1: FourColours;
  window: FourColours;
  off: Rgb;
}

export const PALETTES_FOLDER = "Assets/gb/common/Palettes";
export const PALETTE_FILE_SIZE = 56;
const FOOTER = [0x81, 0x41, 0x50, 0x47, 0x42] as const; // 0x81, "APGB"
const GROUPS = [
  ["background", 0],
  ["obj0", 12],
  ["obj1", 24],
  ["window", 36],
] as const;

const GREYS: FourColours = [
  [255, 255, 255],
  [128, 128, 128],
  [32, 32, 32],
  [0, 0, 0],
];
export const NEW_PALETTE: PaletteColours = { background: GREYS, obj0: GREYS, obj1: GREYS, window: GREYS, off: [255, 255, 255] };

// The file keeps each group from shade 3 down to shade 0. Bytes a short file
// lacks read as 0; the footer is not looked at.
export function readPaletteFile(bytes: Uint8Array): PaletteColours {
  const at = (index: number) => (index < bytes.length ? bytes[index] : 0);
  const colour = (index: number): Rgb => [at(index), at(index + 1), at(index + 2)];
  const group = (start: number): FourColours => [colour(start + 9), colour(start + 6), colour(start + 3), colour(start)];
  return {
    background: group(0),
    obj0: group(12),
    obj1: group(24),
    window: group(36),
    off: colour(48),
  };
}

export function encodePaletteFile(colours: PaletteColours): Uint8Array {
  const bytes = new Uint8Array(PALETTE_FILE_SIZE);
  for (const [name, start] of GROUPS) {
    colours[name].forEach((colour, shade) => bytes.set(colour, start + 3 * (3 - shade)));
  }
  bytes.set(colours.off, 48);
  bytes.set(FOOTER, 51);
  return bytes;
}

export function hasPaletteFooter(bytes: Uint8Array): boolean {
  return FOOTER.every((value, index) => bytes[51 + index] === value);
}

export function samePaletteColours(a: PaletteColours, b: PaletteColours): boolean {
  const left = encodePaletteFile(a);
  const right = encodePaletteFile(b);
  return left.every((value, index) => value === right[index]);
}

// 4 × 5 pixels: a row per group (background, obj0, obj1, window), colours 0
// to 3 left to right, and a row of the LCD-off colour.
export function palettePreview(colours: PaletteColours): RgbaImage {
  const image = createRgbaImage(4, 5);
  const rows = [colours.background, colours.obj0, colours.obj1, colours.window, [colours.off, colours.off, colours.off, colours.off]];
  rows.forEach((row, y) =>
    row.forEach((colour, x) => {
      image.data.set(colour, (y * 4 + x) * 4);
      image.data[(y * 4 + x) * 4 + 3] = 255;
    }),
  );
  return image;
}

export function colourToHex(colour: Rgb): string {
  return `#${colour.map((value) => value.toString(16).padStart(2, "0")).join("")}`;
}

// The value of a colour input: "#" and three pairs of hexadecimal digits.
export function hexToColour(text: string): Rgb | null {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  return match ? [parseInt(match[1], 16), parseInt(match[2], 16), parseInt(match[3], 16)] : null;
}

// Palette codes: the file as 112 lower-case hexadecimal digits, then the
// palette path in base64. A path base64 cannot carry (a character above
// U+00FF) is replaced by this text, and the error is handed back for the log.
export const IMPORTED_PALETTE = "Imported Palette";

// The code always carries 56 bytes: more digits would run into the name part
// and break the code, so a longer file is cut and a shorter one padded.
export function makePaletteCode(fileBytes: Uint8Array, palettePath: string): { code: string; error?: string } {
  const file = new Uint8Array(PALETTE_FILE_SIZE);
  file.set(fileBytes.subarray(0, PALETTE_FILE_SIZE));
  const digits = Array.from(file, (byte) => byte.toString(16).padStart(2, "0")).join("");
  try {
    return { code: digits + btoa(palettePath) };
  } catch (error) {
    return { code: digits + IMPORTED_PALETTE, error: error instanceof Error ? error.message : String(error) };
  }
}

function hexDigit(character: string | undefined): number {
  return character === undefined ? -1 : "0123456789abcdef".indexOf(character.toLowerCase());
}

// `name` is null when the code carries the fallback text instead of a path;
// the caller then picks a name of its own.
export interface PaletteCode {
  name: string | null;
  data: Uint8Array;
}

export function parsePaletteCode(text: string): PaletteCode | null {
  if (text.length < 2 * PALETTE_FILE_SIZE) return null;
  const data = new Uint8Array(PALETTE_FILE_SIZE);
  for (let index = 0; index < PALETTE_FILE_SIZE; index++) {
    const high = hexDigit(text[2 * index]);
    const low = hexDigit(text[2 * index + 1]);
    data[index] = high < 0 ? 0 : low < 0 ? high : high * 16 + low;
  }
  if (!hasPaletteFooter(data)) return null;
  const rest = text.slice(2 * PALETTE_FILE_SIZE);
  if (rest.replace(/[\t\n\f\r ]/g, "") === IMPORTED_PALETTE.replace(" ", "")) return { name: null, data };
  try {
    return { name: atob(rest), data };
  } catch {
    return null;
  }
}

// The path without its final ".pal": what the rename field holds. Only the
// extension goes, so "my.palette.pal" stays "my.palette".
export function paletteStem(palettePath: string): string {
  return palettePath.replace(/\.pal$/i, "");
}

// The list's label: the stem's parts joined by " / ".
export function paletteDisplayName(palettePath: string): string {
  return pathSegments(paletteStem(palettePath)).join(" / ");
}

export function duplicatePalettePath(palettePath: string): string {
  return palettePath.replace(".pal", "_copy.pal");
}

// The card ignores case, so two palette paths name one file when they match
// without regard to case or to which separators they use.
export function samePaletteFile(a: string, b: string): boolean {
  return normalisedPath(a).toLowerCase() === normalisedPath(b).toLowerCase();
}

// `wanted` itself when no palette has it, else the first free "stem_N.pal".
export function freePalettePath(wanted: string, existing: readonly string[]): string {
  const taken = (candidate: string) => existing.some((path) => samePaletteFile(path, candidate));
  if (!taken(wanted)) return wanted;
  const stem = paletteStem(wanted);
  for (let number = 2; ; number++) {
    const candidate = `${stem}_${number}.pal`;
    if (!taken(candidate)) return candidate;
  }
}
