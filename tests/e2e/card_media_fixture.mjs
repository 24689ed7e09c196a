// Card files of the handheld's pictures and palettes, built byte by byte:
// screenshots with their metadata block, save states with metadata and
// thumbnail, a camera cartridge's memory, palette files, core files.
import { encodeRgbPng } from "./png.mjs";

function field(text, width) {
  const bytes = Buffer.alloc(width);
  bytes.write(text, 0, "utf8");
  return bytes;
}

// The 528-byte block the device appends to a screenshot.
function screenshotBlock({ author, core, game, platform }) {
  const block = Buffer.alloc(528);
  field(author, 32).copy(block, 0);
  field(core, 32).copy(block, 32);
  field(game, 224).copy(block, 96);
  field(platform, 160).copy(block, 528 - 160);
  return block;
}

// A picture (160 x 144 unless said) in two colours (a band per screenshot,
// so each looks different), followed by its metadata block.
export function screenshotFile(metadata, [dark, light], band, [width, height] = [160, 144]) {
  const png = encodeRgbPng(width, height, (x, y) => (Math.floor((x + y + band * 12) / 24) % 2 ? dark : light));
  return Buffer.concat([png, screenshotBlock(metadata)]);
}

const THUMBNAIL_BYTES = 52_756;

// A state with its metadata at the layout its folder calls for, then a
// thumbnail whose stored pixels follow colour(x, y) of the picture.
export function saveStateFile({ native, author = "", core = "", game, platform = "" }, colour) {
  const head = Buffer.alloc(4096);
  if (native) field(game, 320).copy(head, 28);
  else {
    field(author, 32).copy(head, 68);
    field(core, 32).copy(head, 100);
    field(platform, 160).copy(head, 264);
    field(game, 100).copy(head, 164);
  }
  const thumbnail = Buffer.alloc(THUMBNAIL_BYTES);
  for (let column = 1; column <= 120; column++) {
    for (let stored = 0; stored < 109; stored++) {
      const [r, g, b] = colour(120 - column, stored);
      thumbnail.set([b, g, r], 436 * column + 4 * stored);
    }
  }
  return Buffer.concat([head, thumbnail]);
}

// Battery memory of the camera cartridge: 30 photos of solid tiles whose
// colour numbers run diagonally, shifted by the photo's number.
export function cameraSav() {
  const sav = Buffer.alloc(128 * 1024);
  for (let photo = 0; photo < 30; photo++) {
    for (let tile = 0; tile < 224; tile++) {
      const colour = ((tile % 16) + Math.floor(tile / 16) + photo) % 4;
      for (let row = 0; row < 8; row++) {
        const at = 8193 + 4096 * photo + 16 * tile + 2 * row;
        sav[at] = colour & 1 ? 0xff : 0;
        sav[at + 1] = colour & 2 ? 0xff : 0;
      }
    }
  }
  return sav;
}

// The 56-byte palette file: each group stored from shade 3 down to shade 0.
export function paletteFile({ background, obj0, obj1, window, off }) {
  const bytes = Buffer.alloc(56);
  [background, obj0, obj1, window].forEach((group, index) =>
    group.forEach((colour, shade) => bytes.set(colour, 12 * index + 3 * (3 - shade))),
  );
  bytes.set(off, 48);
  bytes.set([0x81, 0x41, 0x50, 0x47, 0x42], 51);
  return bytes;
}

// A core icon: a dark ring on white, as a 36 x 36 device image.
export function coreIcon() {
  const bytes = Buffer.alloc(2 * 36 * 36);
  for (let x = 0; x < 36; x++) {
    for (let y = 0; y < 36; y++) {
      const distance = Math.hypot(x - 17.5, y - 17.5);
      bytes[2 * ((35 - x) * 36 + y)] = distance > 10 && distance < 15 ? 200 : 0;
    }
  }
  return bytes;
}
