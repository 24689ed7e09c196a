// The emulator's side of the Worker: runs the game at the Game Boy's own
// frame rate and hands each finished frame on. After a stall it catches up
// on a few frames and shows only the last; `count` counts every frame run.
import { GameBoy, SCREEN_HEIGHT, SCREEN_WIDTH } from "./gameboy";
import { CYCLES_PER_FRAME } from "./ppu";
import type { EmulatorReply, EmulatorRequest } from "./protocol";

export const FRAME_MILLISECONDS = (1000 * CYCLES_PER_FRAME) / 4_194_304;
// Frames run at once to catch up after a stall; beyond that time is dropped.
const MAX_CATCH_UP = 4;

export interface HostEnvironment {
  post(reply: EmulatorReply, transfer?: Transferable[]): void;
  now(): number;
  setTimer(callback: () => void, milliseconds: number): number;
  clearTimer(handle: number): void;
  imageData(pixels: Uint8ClampedArray, width: number, height: number): ImageData;
}

export interface EmulatorHost {
  handle(request: EmulatorRequest): void;
}

export function createEmulatorHost(environment: HostEnvironment): EmulatorHost {
  let context: OffscreenCanvasRenderingContext2D | null = null;
  let image: ImageData | null = null;
  let gameBoy: GameBoy | null = null;
  let timer: number | null = null;
  let due = 0;
  let count = 0;

  const present = (frame: Uint8ClampedArray) => {
    if (context) {
      image ??= environment.imageData(frame, SCREEN_WIDTH, SCREEN_HEIGHT);
      context.putImageData(image, 0, 0);
      environment.post({ type: "frame", count });
      return;
    }
    const pixels = frame.slice().buffer;
    environment.post({ type: "frame", count, pixels }, [pixels]);
  };

  const stop = () => {
    if (timer !== null) environment.clearTimer(timer);
    timer = null;
    gameBoy = null;
    image = null;
  };

  const tick = () => {
    timer = null;
    if (!gameBoy) return;
    const now = environment.now();
    let frame: Uint8ClampedArray | null = null;
    for (let run = 0; run < MAX_CATCH_UP && now >= due; run++) {
      frame = gameBoy.runFrame();
      count++;
      due += FRAME_MILLISECONDS;
    }
    if (now - due > MAX_CATCH_UP * FRAME_MILLISECONDS) due = now + FRAME_MILLISECONDS;
    if (frame) present(frame);
    timer = environment.setTimer(tick, Math.max(0, due - environment.now()));
  };

  return {
    handle(request) {
      switch (request.type) {
        case "canvas":
          context = request.canvas.getContext("2d");
          image = null;
          return;
        case "start":
          stop();
          try {
            gameBoy = new GameBoy(new Uint8Array(request.rom), request.colours);
          } catch (error) {
            environment.post({ type: "error", message: error instanceof Error ? error.message : String(error) });
            return;
          }
          count = 0;
          due = environment.now();
          tick();
          return;
        case "colours":
          gameBoy?.setColours(request.colours);
          return;
        case "buttons":
          gameBoy?.setButtons(request.pressed);
          return;
        case "stop":
          stop();
      }
    },
  };
}
