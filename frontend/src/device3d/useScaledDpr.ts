import { useContext } from "react";
import { SoftwareRendererContext, useQuality } from "./context";

const DPR_FACTORS = [0.5, 0.75, 1, 1];

// Lower levels draw fewer pixels; a software renderer draws no more than one
// per CSS pixel, as its cost grows with every pixel drawn.
export function useScaledDpr(): number {
  const software = useContext(SoftwareRendererContext);
  const dpr = window.devicePixelRatio || 1;
  return (software ? Math.min(dpr, 1) : dpr) * DPR_FACTORS[useQuality()];
}
