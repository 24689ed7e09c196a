// The page's handle on the emulator Worker: the game runs there and draws
// straight into the canvas, so the page stays smooth while it plays.
import type { PaletteColours } from "../formats/palette";
import type { EmulatorReply, EmulatorRequest } from "./protocol";
import { SCREEN_HEIGHT, SCREEN_WIDTH } from "./ppu";

export interface WorkerLike {
  postMessage(message: EmulatorRequest, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<EmulatorReply>) => void) | null;
  terminate(): void;
}

export interface PreviewOptions {
  onFrame?: (count: number) => void;
  onError?: (message: string) => void;
  createWorker?: () => WorkerLike;
}

const defaultWorker = (): WorkerLike =>
  new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "gameboy" }) as unknown as WorkerLike;

export class PreviewEmulator {
  private readonly worker: WorkerLike;
  // Set where the canvas cannot be handed to the Worker: frames arrive as
  // bytes and are drawn here.
  private readonly context: CanvasRenderingContext2D | null = null;

  constructor(canvas: HTMLCanvasElement, options: PreviewOptions = {}) {
    canvas.width = SCREEN_WIDTH;
    canvas.height = SCREEN_HEIGHT;
    this.worker = (options.createWorker ?? defaultWorker)();
    this.worker.onmessage = ({ data }) => {
      if (data.type === "error") {
        options.onError?.(data.message);
        return;
      }
      if (data.pixels && this.context) {
        this.context.putImageData(new ImageData(new Uint8ClampedArray(data.pixels), SCREEN_WIDTH, SCREEN_HEIGHT), 0, 0);
      }
      options.onFrame?.(data.count);
    };
    if (typeof canvas.transferControlToOffscreen === "function") {
      const offscreen = canvas.transferControlToOffscreen();
      this.worker.postMessage({ type: "canvas", canvas: offscreen }, [offscreen]);
    } else this.context = canvas.getContext("2d");
  }

  // Starts the game, or restarts with another; the ROM bytes are copied.
  start(rom: Uint8Array, colours: PaletteColours): void {
    const copy = rom.slice().buffer;
    this.worker.postMessage({ type: "start", rom: copy, colours }, [copy]);
  }

  setColours(colours: PaletteColours): void {
    this.worker.postMessage({ type: "colours", colours });
  }

  setButtons(pressed: number): void {
    this.worker.postMessage({ type: "buttons", pressed });
  }

  stop(): void {
    this.worker.postMessage({ type: "stop" });
    this.worker.terminate();
  }
}
