// A small homebrew game for the emulator's frame check and for fixture
// cards: it draws a scrolled background, a window and four sprites (both
// sprite palettes, flipped, one behind the background), and counts frames at
// 0xC000 in its vertical-blank interrupt. Between frames it halts, or, when
// busy, keeps the processor copying memory all the time.
import { buildRom, Program } from "./romBuilder";

export interface SceneSprite {
  x: number;
  y: number;
  tile: number;
  attributes: number;
}

// Colour number of pixel (x, y) of each tile.
export function tilePixel(tile: number, x: number, y: number): number {
  switch (tile) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return x >> 1;
    case 4:
      return y < 4 ? 3 : x < 4 ? 1 : 0;
    case 5:
      return x < 2 ? 3 : 0;
    default:
      return 0;
  }
}

export const SCENE = {
  tiles: 6,
  backgroundTile: (row: number, column: number) => (row * 3 + column) % 4,
  windowTile: 3,
  scx: 3,
  scy: 5,
  wx: 87,
  wy: 96,
  bgp: 0xe4,
  obp0: 0xd2,
  obp1: 0x1b,
  sprites: [
    { x: 16, y: 16, tile: 4, attributes: 0x00 },
    { x: 40, y: 16, tile: 5, attributes: 0x30 },
    { x: 100, y: 100, tile: 4, attributes: 0x80 },
    { x: 150, y: 140, tile: 4, attributes: 0x10 },
  ] satisfies SceneSprite[],
  frameCounter: 0xc000,
} as const;

const TILES = 0x1000;
const SPRITES = 0x1100;
const BACKGROUND_MAP = 0x2000;
const WINDOW_MAP = 0x2400;

function tileBytes(): number[] {
  const bytes: number[] = [];
  for (let tile = 0; tile < SCENE.tiles; tile++) {
    for (let y = 0; y < 8; y++) {
      let low = 0;
      let high = 0;
      for (let x = 0; x < 8; x++) {
        const colour = tilePixel(tile, x, y);
        low |= (colour & 1) << (7 - x);
        high |= (colour >> 1) << (7 - x);
      }
      bytes.push(low, high);
    }
  }
  return bytes;
}

function copy(program: Program, destination: number, source: number, length: number): Program {
  return program
    .emit(0x21, destination & 0xff, destination >> 8) // ld hl, destination
    .emit(0x11, source & 0xff, source >> 8) // ld de, source
    .emit(0x01, length & 0xff, length >> 8) // ld bc, length
    .withAddress(0xcd, "copy");
}

const register = (program: Program, address: number, value: number) => program.emit(0x3e, value, 0xe0, address & 0xff);

export function homebrewRom({ busy = false } = {}): Uint8Array {
  const program = new Program()
    .label("wait")
    .emit(0xf0, 0x44, 0xfe, 0x90) // ldh a, (LY); cp 144
    .jr(0x38, "wait")
    .emit(0xaf, 0xe0, 0x40); // LCD off during the vertical blank
  copy(program, 0x8000, TILES, SCENE.tiles * 16);
  copy(program, 0x9800, BACKGROUND_MAP, 1024);
  copy(program, 0x9c00, WINDOW_MAP, 1024);
  copy(program, 0xc100, SPRITES, 160);
  register(program, 0x46, 0xc1); // OAM DMA from 0xC100
  register(program, 0x43, SCENE.scx);
  register(program, 0x42, SCENE.scy);
  register(program, 0x4b, SCENE.wx);
  register(program, 0x4a, SCENE.wy);
  register(program, 0x47, SCENE.bgp);
  register(program, 0x48, SCENE.obp0);
  register(program, 0x49, SCENE.obp1);
  register(program, 0xff, 0x01); // IE: vertical blank
  register(program, 0x0f, 0x00);
  register(program, 0x40, 0xf3); // LCD, window (map 0x9C00), tiles at 0x8000, sprites, background
  program.emit(0xfb).label("idle"); // ei
  if (busy) copy(program, 0xc200, 0x0000, 0x1000);
  else program.emit(0x76); // halt
  program
    .jr(0x18, "idle")
    .label("copy")
    .emit(0x1a, 0x22, 0x13, 0x0b, 0x78, 0xb1) // ld a,(de); ld (hl+),a; inc de; dec bc; ld a,b; or c
    .jr(0x20, "copy")
    .emit(0xc9);

  const sprites = Array.from({ length: 160 }, () => 0);
  SCENE.sprites.forEach(({ x, y, tile, attributes }, index) => sprites.splice(index * 4, 4, y + 16, x + 8, tile, attributes));
  const backgroundMap = Array.from({ length: 1024 }, (_, index) => SCENE.backgroundTile(index >> 5, index & 31));
  return buildRom({
    code: program,
    title: "TESSARY DEMO",
    data: [
      // push af; push hl; ld hl, counter; inc (hl); pop hl; pop af; reti
      [0x40, [0xf5, 0xe5, 0x21, SCENE.frameCounter & 0xff, SCENE.frameCounter >> 8, 0x34, 0xe1, 0xf1, 0xd9]],
      [TILES, tileBytes()],
      [SPRITES, sprites],
      [BACKGROUND_MAP, backgroundMap],
      [WINDOW_MAP, Array.from({ length: 1024 }, () => SCENE.windowTile)],
    ],
  });
}
