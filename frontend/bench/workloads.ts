// Workloads of the front end's benchmarks, bundled and run by run.mjs in
// worker threads.
import { readCoreLayout } from "../src/formats/binaryMetadata";
import { NEW_PALETTE } from "../src/formats/palette";
import { decodeSaveStateThumbnail, readSaveStateMetadata, SAVE_STATE_THUMBNAIL } from "../src/formats/saveState";
import { GameBoy } from "../src/gameboy/gameboy";
import { homebrewRom } from "../src/gameboy/testing/homebrew";

// Frames per second at full speed (no pacing) over about `seconds`.
export function emulatorFramesPerSecond(busy: boolean, seconds: number): number {
  const gameBoy = new GameBoy(homebrewRom({ busy }), NEW_PALETTE);
  for (let frame = 0; frame < 120; frame++) gameBoy.runFrame(); // past the game's set-up, and warm
  let frames = 0;
  let elapsed = 0;
  const start = performance.now();
  while (elapsed < seconds * 1000) {
    for (let frame = 0; frame < 30; frame++) gameBoy.runFrame();
    frames += 30;
    elapsed = performance.now() - start;
  }
  return frames / (elapsed / 1000);
}

function field(bytes: Uint8Array, at: number, text: string): void {
  bytes.set(Array.from(text, (character) => character.charCodeAt(0)), at);
}

// Milliseconds to read what the two lists show of `count` files each: the
// metadata of screenshots, and the metadata and thumbnail of save states.
export function listDecodeMilliseconds(count: number): { screenshots: number; saveStates: number } {
  const screenshots = Array.from({ length: count }, (_, index) => {
    const bytes = new Uint8Array(20_000 + index);
    field(bytes, bytes.length - 528, "Spiritualized");
    field(bytes, bytes.length - 496, "GB");
    field(bytes, bytes.length - 432, `Game number ${index}.gb`);
    field(bytes, bytes.length - 160, "Game Boy");
    return bytes;
  });
  const states = Array.from({ length: count }, (_, index) => {
    const bytes = new Uint8Array(64_000 + SAVE_STATE_THUMBNAIL.BYTES).map((_, at) => (at * 31 + index) & 0xff);
    field(bytes, 68, "Spiritualized\0".padEnd(32, "\0"));
    return bytes;
  });
  let start = performance.now();
  let shown = 0;
  for (const bytes of screenshots) shown += readCoreLayout(bytes, true).game.length;
  const screenshotMilliseconds = performance.now() - start;
  start = performance.now();
  for (const [index, bytes] of states.entries()) {
    shown += readSaveStateMetadata(`Spiritualized.GB/${index}.sta`, bytes).game.length;
    shown += decodeSaveStateThumbnail(bytes).data[0];
  }
  const stateMilliseconds = performance.now() - start;
  if (shown < 0) throw new Error("unreachable");
  return { screenshots: screenshotMilliseconds, saveStates: stateMilliseconds };
}
