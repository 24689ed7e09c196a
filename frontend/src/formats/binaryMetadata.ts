// The fixed-width text fields the handheld writes into screenshots and save
// states: which core made the file, its author, the game and the platform.

export interface BinaryMetadata {
  author: string;
  core: string;
  game: string;
  platform: string;
}

// Code page 437 from 0x80 to 0xFF; 0xFF is the no-break space.
const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

const utf8 = new TextDecoder("utf-8");
const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

function decodeCp437(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += byte < 0x80 ? String.fromCharCode(byte) : CP437_HIGH[byte - 0x80];
  return text;
}

// Zero bytes go wherever they stand; a field that is not clean UTF-8 was
// written in code page 437, so it is read whole that way.
export function decodeFieldText(bytes: Uint8Array): string {
  const kept = bytes.filter((byte) => byte !== 0);
  const text = utf8.decode(kept);
  const chosen = text.includes("\ufffd") ? decodeCp437(kept) : text;
  return chosen.normalize("NFC").replace(EDGE_SPACE, "");
}

// Only the part of a field inside the file is read, so a short file gives
// what it has and never a read past its end.
function field(bytes: Uint8Array, start: number, width: number): string {
  const from = Math.max(0, start);
  const to = Math.min(bytes.length, start + width);
  return from < to ? decodeFieldText(bytes.subarray(from, to)) : "";
}

const SCREENSHOT_BLOCK_LENGTH = 528;
const STATE_BLOCK_START = 68;
const STATE_BLOCK_LENGTH = 356;

// The block is the last 528 bytes of a screenshot and bytes 68-423 of a save
// state; in a save state the game and platform ranges overlap.
export function readCoreLayout(bytes: Uint8Array, isScreenshot: boolean): BinaryMetadata {
  // A screenshot shorter than its block has none: its fields would be the picture's own bytes.
  if (isScreenshot && bytes.length < SCREENSHOT_BLOCK_LENGTH) return { author: "", core: "", game: "", platform: "" };
  const start = isScreenshot ? bytes.length - SCREENSHOT_BLOCK_LENGTH : STATE_BLOCK_START;
  const length = isScreenshot ? SCREENSHOT_BLOCK_LENGTH : STATE_BLOCK_LENGTH;
  return {
    author: field(bytes, start, 32),
    core: field(bytes, start + 32, 32),
    game: field(bytes, start + 96, 224),
    platform: field(bytes, start + length - 160, 160),
  };
}

// States of cartridges played on the handheld itself carry only the game.
export function readNativeLayout(bytes: Uint8Array): BinaryMetadata {
  return { author: "Native", core: "Native", game: field(bytes, 28, 320), platform: "Native" };
}
