// Pictures in the page: decoded RGBA pixels and loaded images become PNGs
// through a drawing surface. One surface per call, so concurrent work never
// shares a half-drawn picture.
import type { RgbaImage } from "../formats/rgbaImage";

export function drawingSurface(width: number, height: number, failure: string): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(failure);
  return { canvas, context };
}

export function rgbaSurface(image: RgbaImage, failure: string): HTMLCanvasElement {
  const { canvas, context } = drawingSurface(image.width, image.height, failure);
  context.putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
  return canvas;
}

export function rgbaToPngDataUrl(image: RgbaImage, failure = "Failed to get canvas context"): string {
  return rgbaSurface(image, failure).toDataURL("image/png");
}

export function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The picture could not be encoded as PNG"))), "image/png"),
  );
}

export async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

// The bytes of a "data:image/png;base64,..." address.
export function dataUrlBytes(url: string): Uint8Array {
  const base64 = url.slice(url.indexOf(",") + 1);
  return Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
}

export function loadPicture(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error(`The picture ${source.slice(0, 64)} could not be loaded`));
    picture.src = source;
  });
}

// Waits for an idle moment of the page (at most a second) where it has idle
// callbacks, and runs at once where it has none.
export function whenIdle<T>(work: () => T): Promise<T> {
  return new Promise((resolve, reject) => {
    const run = () => {
      try {
        resolve(work());
      } catch (error) {
        reject(error);
      }
    };
    if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(run, { timeout: 1000 });
    else run();
  });
}
