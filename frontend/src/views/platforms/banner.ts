// Platform banners: decoding for display, and the drawing of the banner
// editor's layers onto its canvas.
import { rgbaToDataUrl } from "../../bridge/deviceImages";
import { decodeDeviceImage, PLATFORM_IMAGE } from "../../formats/deviceImage";

export function decodeBanner(bytes: Uint8Array): string {
  return rgbaToDataUrl(decodeDeviceImage(bytes, PLATFORM_IMAGE.WIDTH, PLATFORM_IMAGE.HEIGHT));
}

// A picture on the banner: moved from the centre by (x, y), scaled, and
// turned by `rotation` degrees about its own centre.
export type Layer = {
  key: number;
  picture: HTMLImageElement;
  x: number;
  y: number;
  scale: number;
  rotation: number;
};

export type Placement = { centreX: number; centreY: number; left: number; top: number; width: number; height: number; radians: number };

export function placement(layer: Pick<Layer, "x" | "y" | "scale" | "rotation">, pictureWidth: number, pictureHeight: number, width: number, height: number): Placement {
  const centreX = width / 2 + layer.x;
  const centreY = height / 2 + layer.y;
  const drawnWidth = pictureWidth * layer.scale;
  const drawnHeight = pictureHeight * layer.scale;
  return {
    centreX,
    centreY,
    left: Math.floor(centreX - drawnWidth / 2),
    top: Math.floor(centreY - drawnHeight / 2),
    width: drawnWidth,
    height: drawnHeight,
    radians: (layer.rotation * Math.PI) / 180,
  };
}

// White, then the layers from the bottom (last) to the top (first), each
// giving only its lightness, so the banner stays grey.
export function drawLayers(context: CanvasRenderingContext2D, layers: readonly Layer[], width: number, height: number): void {
  context.save();
  context.globalCompositeOperation = "source-over";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, width, height);
  for (const layer of [...layers].reverse()) {
    const at = placement(layer, layer.picture.naturalWidth, layer.picture.naturalHeight, width, height);
    context.save();
    context.globalCompositeOperation = "luminosity";
    context.translate(at.centreX, at.centreY);
    context.rotate(at.radians);
    context.translate(-at.centreX, -at.centreY);
    context.drawImage(layer.picture, at.left, at.top, at.width, at.height);
    context.restore();
  }
  context.restore();
}

// Swaps the layer at `index` with its neighbour above (-1) or below (+1).
export function moveLayer<T>(layers: readonly T[], index: number, step: -1 | 1): T[] {
  const other = index + step;
  if (index < 0 || index >= layers.length || other < 0 || other >= layers.length) return [...layers];
  const moved = [...layers];
  [moved[index], moved[other]] = [moved[other], moved[index]];
  return moved;
}

export const RESET_PLACEMENT = { x: 0, y: 0, scale: 1, rotation: 0 } as const;

export function loadPicture(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error("The picture could not be read"));
    picture.src = source;
  });
}
