import { afterEach, describe, expect, it, vi } from "vitest";
import { NEW_PALETTE } from "../formats/palette";
import { PreviewEmulator, type WorkerLike } from "./previewEmulator";
import type { EmulatorReply, EmulatorRequest } from "./protocol";

function fakeWorker() {
  const sent: { message: EmulatorRequest; transfer?: Transferable[] }[] = [];
  const worker: WorkerLike & { terminated: boolean; reply(reply: EmulatorReply): void } = {
    terminated: false,
    onmessage: null,
    postMessage: (message, transfer) => sent.push({ message, transfer }),
    terminate() {
      this.terminated = true;
    },
    reply(reply) {
      this.onmessage?.({ data: reply } as MessageEvent<EmulatorReply>);
    },
  };
  return { worker, sent };
}

afterEach(() => vi.unstubAllGlobals());

describe("PreviewEmulator", () => {
  it("hands the canvas to the Worker and sends it a copy of the game", () => {
    const { worker, sent } = fakeWorker();
    const offscreen = { kind: "offscreen" };
    const canvas = { width: 0, height: 0, transferControlToOffscreen: () => offscreen } as unknown as HTMLCanvasElement;
    const emulator = new PreviewEmulator(canvas, { createWorker: () => worker });
    const rom = Uint8Array.of(1, 2, 3);
    emulator.start(rom, NEW_PALETTE);
    emulator.setColours(NEW_PALETTE);
    emulator.setButtons(0x10);
    emulator.stop();

    expect([canvas.width, canvas.height]).toEqual([160, 144]);
    expect(sent.map(({ message }) => message.type)).toEqual(["canvas", "start", "colours", "buttons", "stop"]);
    expect(sent[0].transfer).toEqual([offscreen]);
    const start = sent[1];
    expect(start.message.type === "start" && Array.from(new Uint8Array(start.message.rom))).toEqual([1, 2, 3]);
    expect(start.transfer).toEqual([start.message.type === "start" && start.message.rom]);
    expect(rom.buffer).not.toBe(start.message.type === "start" && start.message.rom);
    expect(worker.terminated).toBe(true);
  });

  it("draws frames that arrive as bytes when the canvas cannot be handed over", () => {
    vi.stubGlobal(
      "ImageData",
      class {
        constructor(
          readonly data: Uint8ClampedArray,
          readonly width: number,
          readonly height: number,
        ) {}
      },
    );
    const { worker } = fakeWorker();
    const drawn: ImageData[] = [];
    const canvas = { getContext: () => ({ putImageData: (image: ImageData) => drawn.push(image) }) } as unknown as HTMLCanvasElement;
    const seen: (number | string)[] = [];
    new PreviewEmulator(canvas, { createWorker: () => worker, onFrame: (count) => seen.push(count), onError: (message) => seen.push(message) });
    worker.reply({ type: "frame", count: 1, pixels: new Uint8ClampedArray(160 * 144 * 4).fill(7).buffer });
    worker.reply({ type: "error", message: "Cartridge type 0x05 is not supported" });
    expect(drawn.map((image) => [image.width, image.height, image.data[0]])).toEqual([[160, 144, 7]]);
    expect(seen).toEqual([1, "Cartridge type 0x05 is not supported"]);
  });
});
