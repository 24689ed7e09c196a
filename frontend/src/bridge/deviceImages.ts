// Device images (core icons, banners read by path) decoded to PNG data URLs.
// The decode waits for an idle moment of the page (at most 1000 ms), or runs
// at once where the page has no idle callbacks, as in this webview.
import { fileExists, readBinaryFile } from "./commands";
import { decodeDeviceImage, deviceImageSize } from "../formats/deviceImage";
import type { RgbaImage } from "../formats/rgbaImage";

export function rgbaToDataUrl(image: RgbaImage, failure = "Failed to get canvas context"): string {
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(failure);
  context.putImageData(new ImageData(image.data as Uint8ClampedArray<ArrayBuffer>, image.width, image.height), 0, 0);
  return canvas.toDataURL("image/png");
}

export function whenIdle(signal: AbortSignal): Promise<void> {
  signal.throwIfAborted();
  if (typeof window.requestIdleCallback !== "function") return Promise.resolve();
  return new Promise((resolve, reject) => {
    const handle = window.requestIdleCallback(() => resolve(), { timeout: 1000 });
    signal.addEventListener(
      "abort",
      () => {
        window.cancelIdleCallback(handle);
        reject(signal.reason);
      },
      { once: true },
    );
  });
}

// A missing file is a blank (white) picture at once; a present one is read,
// then decoded when the page is idle. A read that is no longer wanted stops
// before the file read, after it and before the decode.
export async function decodeCardImage(path: string, width: number, height: number, signal: AbortSignal): Promise<string> {
  signal.throwIfAborted();
  if (!(await fileExists(path))) return rgbaToDataUrl(decodeDeviceImage(new Uint8Array(deviceImageSize(width, height)), width, height));
  signal.throwIfAborted();
  const bytes = await readBinaryFile(path);
  signal.throwIfAborted();
  await whenIdle(signal);
  return rgbaToDataUrl(decodeDeviceImage(bytes, width, height));
}
