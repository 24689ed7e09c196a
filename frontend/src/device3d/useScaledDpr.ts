import { useQuality } from "./context";

const DPR_FACTORS = [0.5, 0.75, 1, 1];

// Lower levels draw fewer pixels.
export function useScaledDpr(): number {
  return (window.devicePixelRatio || 1) * DPR_FACTORS[useQuality()];
}
