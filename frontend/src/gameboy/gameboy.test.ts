import { describe, expect, it } from "vitest";
import { NEW_PALETTE, type FourColours, type PaletteColours } from "../formats/palette";
import { BUTTON, GameBoy } from "./gameboy";
import { homebrewRom, SCENE, tilePixel } from "./testing/homebrew";
import { buildRom } from "./testing/romBuilder";
import { runProgram, runUntil } from "./testing/machine";

const group = (colour: (shade: number) => [number, number, number]): FourColours => [colour(0), colour(1), colour(2), colour(3)];
const DISTINCT: PaletteColours = {
  background: group((shade) => [200 + shade, 0, 0]),
  window: group((shade) => [0, 200 + shade, 0]),
  obj0: group((shade) => [0, 0, 200 + shade]),
  obj1: group((shade) => [200 + shade, 200 + shade, 0]),
  off: [1, 2, 3],
};

// The picture the scene should show, worked out from its description alone.
function expectedScene(colours: PaletteColours): Uint8ClampedArray {
  const frame = new Uint8ClampedArray(160 * 144 * 4);
  const sprites = SCENE.sprites.map((sprite, index) => ({ ...sprite, index })).sort((a, b) => a.x - b.x || a.index - b.index);
  for (let y = 0; y < 144; y++) {
    for (let x = 0; x < 160; x++) {
      const inWindow = x >= SCENE.wx - 7 && y >= SCENE.wy;
      let backgroundColour: number;
      if (inWindow) backgroundColour = tilePixel(SCENE.windowTile, (x - (SCENE.wx - 7)) & 7, (y - SCENE.wy) & 7);
      else {
        const bx = (x + SCENE.scx) & 255;
        const by = (y + SCENE.scy) & 255;
        backgroundColour = tilePixel(SCENE.backgroundTile(by >> 3, bx >> 3), bx & 7, by & 7);
      }
      let colour = (inWindow ? colours.window : colours.background)[(SCENE.bgp >> (2 * backgroundColour)) & 3];
      for (const sprite of sprites) {
        const sx = x - sprite.x;
        const sy = y - sprite.y;
        if (sx < 0 || sx > 7 || sy < 0 || sy > 7) continue;
        const spriteColour = tilePixel(sprite.tile, sprite.attributes & 0x20 ? 7 - sx : sx, sy);
        if (spriteColour === 0) continue;
        if (!(sprite.attributes & 0x80 && backgroundColour !== 0)) {
          const second = (sprite.attributes & 0x10) !== 0;
          colour = (second ? colours.obj1 : colours.obj0)[((second ? SCENE.obp1 : SCENE.obp0) >> (2 * spriteColour)) & 3];
        }
        break;
      }
      frame.set([...colour, 255], (y * 160 + x) * 4);
    }
  }
  return frame;
}

function differences(actual: Uint8ClampedArray, expected: Uint8ClampedArray): string[] {
  const found: string[] = [];
  for (let index = 0; index < expected.length && found.length < 5; index += 4) {
    const a = Array.from(actual.subarray(index, index + 4));
    const e = Array.from(expected.subarray(index, index + 4));
    if (a.join() !== e.join()) found.push(`(${(index / 4) % 160}, ${Math.floor(index / 640)}): ${a} instead of ${e}`);
  }
  return found;
}

function runningScene(colours = DISTINCT): GameBoy {
  const gameBoy = new GameBoy(homebrewRom(), colours);
  for (let frame = 0; frame < 60 && gameBoy.read(SCENE.frameCounter) < 3; frame++) gameBoy.runFrame();
  expect(gameBoy.read(SCENE.frameCounter)).toBeGreaterThanOrEqual(3);
  return gameBoy;
}

describe("a homebrew game", () => {
  it("shows the frame its scene describes: background, window and both sprite palettes", () => {
    const frame = runningScene().runFrame();
    expect(differences(frame, expectedScene(DISTINCT))).toEqual([]);
  });

  it("takes new colour sets while it runs, without a restart", () => {
    const gameBoy = runningScene();
    const counter = gameBoy.read(SCENE.frameCounter);
    gameBoy.setColours(NEW_PALETTE);
    expect(differences(gameBoy.colourFrame(), expectedScene(NEW_PALETTE))).toEqual([]);
    const frame = gameBoy.runFrame();
    expect(gameBoy.read(SCENE.frameCounter)).toBe(counter + 1);
    expect(differences(frame, expectedScene(NEW_PALETTE))).toEqual([]);
  });

  it("shows the same frame while its processor never rests", () => {
    const gameBoy = new GameBoy(homebrewRom({ busy: true }), DISTINCT);
    for (let frame = 0; frame < 10; frame++) gameBoy.runFrame();
    const counter = gameBoy.read(SCENE.frameCounter);
    expect(differences(gameBoy.runFrame(), expectedScene(DISTINCT))).toEqual([]);
    expect(gameBoy.read(SCENE.frameCounter)).toBe(counter + 1);
  });

  it("reports a frame each frame's time, in the LCD-off colour while the screen is off", () => {
    const gameBoy = new GameBoy(homebrewRom(), DISTINCT);
    gameBoy.runFrame(); // up to the first vertical blank, where the game switches the screen off
    const off = gameBoy.runFrame();
    expect(new Set(Array.from({ length: 160 * 144 }, (_, index) => off.slice(index * 4, index * 4 + 4).join())).size).toBe(1);
    expect(Array.from(off.subarray(0, 4))).toEqual([1, 2, 3, 255]);
  });
});

describe("inputs and ports", () => {
  it("reads the pressed buttons through the selected half of P1", () => {
    const gameBoy = new GameBoy(
      buildRom({ code: [0x3e, 0x20, 0xe0, 0x00, 0xf0, 0x00, 0x47, 0x3e, 0x10, 0xe0, 0x00, 0xf0, 0x00, 0x4f, 0x18, 0xfe] }),
      NEW_PALETTE,
    );
    gameBoy.setButtons(BUTTON.RIGHT | BUTTON.UP | BUTTON.START | BUTTON.A);
    runUntil(gameBoy, 0x150 + 14);
    expect([gameBoy.cpu.b, gameBoy.cpu.c]).toEqual([0xea, 0xd6]);
  });

  it("wakes from STOP on a button press and requests the joypad interrupt", () => {
    const gameBoy = new GameBoy(buildRom({ code: [0x10, 0x00, 0x06, 0x99, 0x18, 0xfe] }), NEW_PALETTE);
    for (let step = 0; step < 100; step++) gameBoy.step();
    expect([gameBoy.cpu.stopped, gameBoy.cpu.b]).toEqual([true, 0x00]);
    gameBoy.setButtons(BUTTON.A);
    runUntil(gameBoy, 0x154);
    expect([gameBoy.cpu.b, gameBoy.read(0xff0f) & 0x10]).toEqual([0x99, 0x10]);
  });

  it("ends a serial transfer at once with no partner attached", () => {
    const gameBoy = runProgram([0x3e, 0x42, 0xe0, 0x01, 0x3e, 0x81, 0xe0, 0x02]);
    expect([gameBoy.read(0xff01), gameBoy.read(0xff02) & 0x80, gameBoy.read(0xff0f) & 0x08]).toEqual([0xff, 0, 0x08]);
  });
});
