// Entry point of the emulator's Worker.
import { createEmulatorHost } from "./host";
import type { EmulatorReply, EmulatorRequest } from "./protocol";

interface WorkerScope {
  postMessage(message: EmulatorReply, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<EmulatorRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const host = createEmulatorHost({
  post: (reply, transfer = []) => scope.postMessage(reply, transfer),
  now: () => performance.now(),
  setTimer: (callback, milliseconds) => setTimeout(callback, milliseconds) as unknown as number,
  clearTimer: (handle) => clearTimeout(handle),
  imageData: (pixels, width, height) => new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height),
});
scope.onmessage = (event) => host.handle(event.data);
