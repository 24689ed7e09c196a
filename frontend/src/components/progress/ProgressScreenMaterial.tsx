// The progress drawing as the colour and glow of the handheld's screen.
import { useEffect, useMemo, useState } from "react";
import { CanvasTexture, LinearFilter, SRGBColorSpace } from "three";
import { DEVICE_FONT, loadDeviceFont } from "../deviceFont";
import { drawProgressScreen, PROGRESS_SCREEN } from "./progressScreen";

export type ProgressScreenMaterialProps = { value?: number; max?: number; message?: string | null };

export default function ProgressScreenMaterial({ value, max, message }: ProgressScreenMaterialProps) {
  const canvas = useMemo(() => {
    const element = document.createElement("canvas");
    element.width = PROGRESS_SCREEN.width;
    element.height = PROGRESS_SCREEN.height;
    return element;
  }, []);
  const texture = useMemo(() => {
    const made = new CanvasTexture(canvas);
    made.anisotropy = 4;
    made.minFilter = LinearFilter;
    made.magFilter = LinearFilter;
    made.colorSpace = SRGBColorSpace;
    return made;
  }, [canvas]);
  useEffect(() => () => texture.dispose(), [texture]);

  const [fontReady, setFontReady] = useState(false);
  useEffect(() => {
    void loadDeviceFont().then(() => setFontReady(true));
  }, []);

  // Only the texture is drawn again as the progress moves.
  useEffect(() => {
    const context = canvas.getContext("2d");
    if (!context) return;
    drawProgressScreen(context, { value, max, message, font: fontReady ? DEVICE_FONT : "monospace" });
    texture.needsUpdate = true;
  }, [canvas, texture, value, max, message, fontReady]);

  return <meshPhysicalMaterial color="rgba(128,128,128)" map={texture} emissiveMap={texture} emissive="white" />;
}
