import { describe, expect, it } from "vitest";
import {
  CYCLES_PER_FRAME,
  INTERRUPT_STAT,
  INTERRUPT_VBLANK,
  LAYER_BACKGROUND,
  LAYER_OBJ0,
  LAYER_OBJ1,
  LAYER_WINDOW,
  LCD_OFF,
  Ppu,
} from "./ppu";

const LINE = 456;

function ppuWithInterrupts(): { ppu: Ppu; interrupts: number[] } {
  const interrupts: number[] = [];
  const ppu = new Ppu((bit) => interrupts.push(bit));
  return { ppu, interrupts };
}

// Tile `tile` filled with one colour number.
function solidTile(ppu: Ppu, tile: number, colour: number): void {
  for (let row = 0; row < 8; row++) {
    ppu.vram[tile * 16 + row * 2] = colour & 1 ? 0xff : 0;
    ppu.vram[tile * 16 + row * 2 + 1] = colour & 2 ? 0xff : 0;
  }
}

function sprite(ppu: Ppu, index: number, x: number, y: number, tile: number, attributes = 0): void {
  ppu.oam.set([y + 16, x + 8, tile, attributes], index * 4);
}

const at = (ppu: Ppu, x: number, y: number) => ppu.shades[y * 160 + x];
const shade = (layer: number, value: number) => layer * 4 + value;

// Identity palettes make a shade equal to its colour number.
function plainPpu(lcdc = 0x93): Ppu {
  const ppu = new Ppu(() => {});
  ppu.bgp = ppu.obp0 = ppu.obp1 = 0xe4;
  ppu.lcdc = 0; // off and on again: a frame starts at line 0
  ppu.lcdc = lcdc;
  return ppu;
}

describe("line timing", () => {
  it("walks modes 2, 3 and 0 on every line and blanks from line 144", () => {
    const { ppu, interrupts } = ppuWithInterrupts();
    const mode = () => ppu.stat & 3;
    expect([ppu.ly, mode()]).toEqual([0, 2]);
    ppu.advance(80);
    expect(mode()).toBe(3);
    ppu.advance(172);
    expect(mode()).toBe(0);
    ppu.advance(LINE - 252);
    expect([ppu.ly, mode()]).toEqual([1, 2]);
    ppu.advance(143 * LINE);
    expect([ppu.ly, mode(), ppu.frameReady, interrupts]).toEqual([144, 1, true, [INTERRUPT_VBLANK]]);
    ppu.advance(10 * LINE);
    expect([ppu.ly, mode()]).toEqual([0, 2]);
  });

  it("raises STAT for LYC once and for mode 0 on every visible line", () => {
    const { ppu, interrupts } = ppuWithInterrupts();
    ppu.setLyc(10);
    ppu.stat = 0x40;
    ppu.advance(CYCLES_PER_FRAME);
    expect(interrupts.filter((bit) => bit === INTERRUPT_STAT)).toHaveLength(1);
    expect(ppu.stat & 4).toBe(0);
    interrupts.length = 0;
    ppu.stat = 0x08;
    ppu.advance(CYCLES_PER_FRAME);
    expect(interrupts.filter((bit) => bit === INTERRUPT_STAT)).toHaveLength(144);
  });

  it("reports a blank frame every frame's time while the LCD is off", () => {
    const { ppu, interrupts } = ppuWithInterrupts();
    ppu.advance(5 * LINE);
    ppu.lcdc = 0x11;
    expect([ppu.ly, ppu.stat & 3]).toEqual([0, 0]);
    ppu.advance(CYCLES_PER_FRAME - 4);
    expect(ppu.frameReady).toBe(false);
    ppu.advance(4);
    expect(ppu.frameReady).toBe(true);
    expect(ppu.shades.every((value) => value === LCD_OFF)).toBe(true);
    expect(interrupts).toEqual([]);
  });
});

describe("background and window", () => {
  it("scrolls the background and places the window at WX − 7, WY", () => {
    const ppu = plainPpu(0x80 | 0x40 | 0x20 | 0x10 | 0x01);
    solidTile(ppu, 1, 1);
    solidTile(ppu, 2, 2);
    ppu.vram[0x1800 + 1] = 1; // background tile (1, 0)
    ppu.vram.fill(2, 0x1c00, 0x2000); // the window map is all tile 2
    ppu.scx = 4;
    ppu.wx = 7 + 100;
    ppu.wy = 20;
    ppu.advance(2 * CYCLES_PER_FRAME); // WY counts from the next frame on
    expect([at(ppu, 3, 0), at(ppu, 4, 0), at(ppu, 11, 7), at(ppu, 12, 0), at(ppu, 4, 8)]).toEqual([
      shade(LAYER_BACKGROUND, 0),
      shade(LAYER_BACKGROUND, 1),
      shade(LAYER_BACKGROUND, 1),
      shade(LAYER_BACKGROUND, 0),
      shade(LAYER_BACKGROUND, 0),
    ]);
    expect([at(ppu, 99, 20), at(ppu, 100, 20), at(ppu, 159, 143), at(ppu, 100, 19)]).toEqual([
      shade(LAYER_BACKGROUND, 0),
      shade(LAYER_WINDOW, 2),
      shade(LAYER_WINDOW, 2),
      shade(LAYER_BACKGROUND, 0),
    ]);
  });

  it("resumes the window where it left off after lines with the window switched off", () => {
    const ppu = plainPpu(0x80 | 0x20 | 0x10 | 0x01);
    for (const tile of [1, 2, 3]) solidTile(ppu, tile, tile);
    [1, 2, 3].forEach((tile, row) => ppu.vram.fill(tile, 0x1800 + row * 32, 0x1800 + row * 32 + 32));
    ppu.wx = 7;
    const lines = (count: number) => ppu.advance(count * LINE);
    lines(8); // window rows 0-7
    ppu.lcdc = 0x80 | 0x10 | 0x01;
    lines(8); // screen lines 8-15 without the window
    ppu.lcdc = 0x80 | 0x20 | 0x10 | 0x01;
    lines(1);
    expect(at(ppu, 0, 16)).toBe(shade(LAYER_WINDOW, 2)); // window row 8, map row 1
  });

  it("maps colour numbers through BGP and signed tile numbers through 0x9000", () => {
    const ppu = plainPpu(0x80 | 0x01); // tile data at 0x8800-0x97ff
    ppu.bgp = 0x1b; // colour 0 → shade 3 … colour 3 → shade 0
    for (let row = 0; row < 8; row++) ppu.vram[0x1000 - 16 + row * 2] = 0xff; // tile −1: colour 1
    ppu.vram[0x1800] = 0xff;
    ppu.advance(LINE);
    expect([at(ppu, 0, 0), at(ppu, 8, 0)]).toEqual([shade(LAYER_BACKGROUND, 2), shade(LAYER_BACKGROUND, 3)]);
  });

  it("shows a blank background when it is switched off", () => {
    const ppu = plainPpu(0x80 | 0x10);
    ppu.bgp = 0xff;
    solidTile(ppu, 0, 3);
    ppu.advance(LINE);
    expect(at(ppu, 5, 0)).toBe(shade(LAYER_BACKGROUND, 0));
  });
});

describe("sprites", () => {
  // Tile 1 solid colour 3, tile 2 solid colour 1, tile 3 colour 2 in its
  // left half only; the background shows tile 4 (colour 1) in its first
  // column of tiles and tile 0 (colour 0) elsewhere.
  function spriteScene(lcdc = 0x93): Ppu {
    const ppu = plainPpu(lcdc);
    solidTile(ppu, 1, 3);
    solidTile(ppu, 2, 1);
    for (let row = 0; row < 8; row++) ppu.vram[3 * 16 + row * 2 + 1] = 0xf0;
    solidTile(ppu, 4, 1);
    for (let row = 0; row < 32; row++) ppu.vram[0x1800 + row * 32] = 4;
    return ppu;
  }

  it("lets the smaller x win, then the lower OAM index", () => {
    const ppu = spriteScene();
    sprite(ppu, 0, 24, 0, 1); // obj0 at x 24-31
    sprite(ppu, 1, 20, 0, 2, 0x10); // obj1 at x 20-27
    sprite(ppu, 2, 40, 0, 1, 0x10); // obj1 …
    sprite(ppu, 3, 40, 0, 2); // … and obj0 at the same x
    ppu.advance(LINE);
    expect([at(ppu, 24, 0), at(ppu, 28, 0), at(ppu, 40, 0)]).toEqual([
      shade(LAYER_OBJ1, 1),
      shade(LAYER_OBJ0, 3),
      shade(LAYER_OBJ1, 3),
    ]);
  });

  it("shows what is under a winner's transparent pixels", () => {
    const ppu = spriteScene();
    sprite(ppu, 0, 20, 0, 3); // left half colour 2, right half transparent
    sprite(ppu, 1, 24, 0, 1, 0x10);
    ppu.advance(LINE);
    expect([at(ppu, 20, 0), at(ppu, 24, 0), at(ppu, 28, 0)]).toEqual([
      shade(LAYER_OBJ0, 2),
      shade(LAYER_OBJ1, 3),
      shade(LAYER_OBJ1, 3),
    ]);
  });

  it("draws at most ten sprites on a line, the first ten in OAM order", () => {
    const ppu = spriteScene();
    for (let index = 0; index < 11; index++) sprite(ppu, index, 10 + 10 * (10 - index), 0, 1);
    ppu.advance(LINE);
    expect(at(ppu, 110, 0)).toBe(shade(LAYER_OBJ0, 3)); // index 0
    expect(at(ppu, 10, 0)).toBe(shade(LAYER_BACKGROUND, 0)); // index 10 is the eleventh
  });

  it("hides behind background colours 1-3 only, and a hidden winner still hides the sprite below", () => {
    const ppu = spriteScene();
    sprite(ppu, 0, 4, 0, 1, 0x80); // behind: over the colour-1 column and the colour-0 rest
    sprite(ppu, 1, 6, 0, 2, 0x10); // beneath it, on top of the background
    ppu.advance(LINE);
    expect([at(ppu, 4, 0), at(ppu, 7, 0), at(ppu, 8, 0), at(ppu, 12, 0)]).toEqual([
      shade(LAYER_BACKGROUND, 1),
      shade(LAYER_BACKGROUND, 1),
      shade(LAYER_OBJ0, 3),
      shade(LAYER_OBJ1, 1),
    ]);
  });

  it("flips and uses its own palette", () => {
    const ppu = spriteScene();
    ppu.obp1 = 0x1b;
    sprite(ppu, 0, 60, 0, 3, 0x20); // x-flip: colour 2 on the right half
    sprite(ppu, 1, 80, 0, 1, 0x10);
    ppu.advance(LINE);
    expect([at(ppu, 60, 0), at(ppu, 64, 0), at(ppu, 80, 0)]).toEqual([
      shade(LAYER_BACKGROUND, 0),
      shade(LAYER_OBJ0, 2),
      shade(LAYER_OBJ1, 0), // colour 3 through OBP1 = 0x1b
    ]);
  });

  it("stacks an even and an odd tile in 8 × 16 mode, flipped as one", () => {
    const ppu = spriteScene(0x93 | 0x04);
    sprite(ppu, 0, 80, 0, 1); // tiles 0 (transparent) and 1
    sprite(ppu, 1, 100, 0, 1, 0x40);
    ppu.advance(16 * LINE);
    expect([at(ppu, 80, 0), at(ppu, 80, 8), at(ppu, 100, 0), at(ppu, 100, 8)]).toEqual([
      shade(LAYER_BACKGROUND, 0),
      shade(LAYER_OBJ0, 3),
      shade(LAYER_OBJ0, 3),
      shade(LAYER_BACKGROUND, 0),
    ]);
  });
});
