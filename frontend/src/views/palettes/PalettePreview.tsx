// A palette's colours as a small picture: a row per colour set, colours 0
// to 3 left to right, and a row of the LCD-off colour.
import { useAtomValue } from "jotai";
import { useEffect, useRef } from "react";
import { palettePreview, type PaletteColours } from "../../formats/palette";
import { PaletteColoursSelectorFamily } from "./paletteSelectors";

export function PaletteColoursPreview({ colours, className = "palette-preview" }: { colours: PaletteColours; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const image = palettePreview(colours);
    const context = canvas.current?.getContext("2d");
    context?.putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
  }, [colours]);
  return <canvas ref={canvas} className={className} width={4} height={5} aria-hidden="true" />;
}

export function PalettePreview({ palettePath }: { palettePath: string }) {
  return <PaletteColoursPreview colours={useAtomValue(PaletteColoursSelectorFamily(palettePath))} />;
}
