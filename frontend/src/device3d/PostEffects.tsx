// Bloom for the glowing body and ambient occlusion at the top level.
import { Bloom, EffectComposer, N8AO } from "@react-three/postprocessing";
import { useThree } from "@react-three/fiber";
import { KernelSize } from "postprocessing";
import type { ReactElement } from "react";
import { useDeviceColours, useQuality } from "./context";
import { postEffectsFor } from "./postEffectsRule";

export function PostEffects() {
  const { body } = useDeviceColours();
  const level = useQuality();
  const dpr = useThree((state) => state.viewport.dpr);
  const { bloom, ambientOcclusion } = postEffectsFor(body, level);
  const effects: ReactElement[] = [];
  if (bloom)
    effects.push(
      <Bloom key="bloom" intensity={0.1} luminanceThreshold={0} kernelSize={KernelSize.HUGE} luminanceSmoothing={0.025} />,
    );
  if (ambientOcclusion)
    effects.push(
      <N8AO
        key="ao"
        color="black"
        aoRadius={1.5}
        intensity={4}
        depthAwareUpsampling={false}
        quality="performance"
        halfRes={dpr > 1}
      />,
    );
  if (effects.length === 0) return null;
  return <EffectComposer>{effects}</EffectComposer>;
}
