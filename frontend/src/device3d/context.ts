// What every piece of a model reads: the two colours and the quality level.
import { createContext, useContext, useLayoutEffect } from "react";
import type { Material } from "three";
import { knownColour, type ColourName } from "./colours";
import { DEFAULT_LEVEL } from "./quality";

export const BodyColourContext = createContext<string>("black");
export const ButtonColourContext = createContext<string>("black");

export function useDeviceColours(): { body: ColourName; buttons: ColourName } {
  return {
    body: knownColour(useContext(BodyColourContext)),
    buttons: knownColour(useContext(ButtonColourContext)),
  };
}

// The stored quality level (the "perf_level" local setting): where a model
// starts, and where each change it makes goes.
export interface PerfLevelSetting {
  initialLevel: number;
  onLevelChange: (level: number) => void;
  // Only a software GL renderer draws here.
  software?: boolean;
}

export const PerfLevelContext = createContext<PerfLevelSetting>({
  initialLevel: DEFAULT_LEVEL,
  onLevelChange: () => {},
});

export const SoftwareRendererContext = createContext(false);

// The level a model draws at right now.
export const QualityContext = createContext<number>(DEFAULT_LEVEL);

export const useQuality = () => useContext(QualityContext);

// The screen's mesh, where the model readies the materials its screen will take on.
export const SCREEN_NAME = "screen";
// The glass around the screen, named for the tests that look at how it is drawn.
export const GLASS_NAME = "screen glass";

// Materials that a screen will show later (once its picture is read), readied
// with the model's own before its first frame.
export const LaterMaterialsContext = createContext<Set<Material> | null>(null);

export function useLaterMaterial(material: Material): void {
  const later = useContext(LaterMaterialsContext);
  useLayoutEffect(() => {
    if (!later) return;
    later.add(material);
    return () => void later.delete(material);
  }, [later, material]);
}
