// Messages between the page and the emulator's Worker.
import type { PaletteColours } from "../formats/palette";

export type EmulatorRequest =
  // Where the frames are drawn; sent once, before the first start.
  | { type: "canvas"; canvas: OffscreenCanvas }
  // Loads a game and runs it, in place of any game running.
  | { type: "start"; rom: ArrayBuffer; colours: PaletteColours }
  | { type: "colours"; colours: PaletteColours }
  | { type: "buttons"; pressed: number }
  | { type: "stop" };

export type EmulatorReply =
  // A finished frame: drawn into the canvas, or carried as RGBA bytes when
  // there is none.
  | { type: "frame"; count: number; pixels?: ArrayBuffer }
  | { type: "error"; message: string };
