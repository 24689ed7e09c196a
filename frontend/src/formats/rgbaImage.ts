// A decoded picture as straight RGBA bytes, row by row from the top left:
// the shape ImageData takes, so a view can draw it with putImageData and a
// worker or a test can use it without a canvas.
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

// Starts fully transparent; decoders leave pixels they have no bytes for so.
export function createRgbaImage(width: number, height: number): RgbaImage {
  return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}
