// What each body and button colour is made of, per quality level. Recipes are
// plain data (tested as such); makeMaterial turns one into a three material.
import { MeshBasicMaterial, MeshPhysicalMaterial, type Material, type Texture } from "three";
import { colourValue, finishOf, knownColour } from "./colours";

export interface NoiseSpec {
  size: number;
  min: number;
  max: number;
}

export const BODY_NOISE = { coarse: { size: 128, min: 128, max: 255 }, fine: { size: 512, min: 235, max: 245 } };
export const BUTTON_NOISE = { coarse: { size: 64, min: 128, max: 255 }, fine: { size: 256, min: 235, max: 245 } };

type MapSlot = "roughnessMap" | "bumpMap" | "clearcoatMap";

export interface MaterialRecipe {
  settings: {
    color: string;
    transmission?: number;
    opacity?: number;
    transparent?: boolean;
    roughness?: number;
    metalness?: number;
    ior?: number;
    clearcoat?: number;
    clearcoatRoughness?: number;
    envMapIntensity?: number;
    emissive?: string;
    emissiveIntensity?: number;
    bumpScale?: number;
  };
  maps: Partial<Record<MapSlot, NoiseSpec>>;
}

type Part = "body" | "button";

export function materialRecipe(name: string, part: Part, level: number): MaterialRecipe {
  const colour = knownColour(name);
  const color = colourValue(colour);
  const noise = part === "body" ? BODY_NOISE : BUTTON_NOISE;
  let finish = finishOf(colour);
  // Special-edition buttons are plain buttons in that colour.
  if (finish === "supreme" && part === "button") finish = "plain";

  switch (finish) {
    case "trans":
      return {
        settings: {
          color,
          // Light through the shell is a second drawing of the model behind it
          // every frame, which at the lowest level a software renderer cannot
          // hold; there the shell is see-through by blending instead.
          ...(level === 0 ? { transmission: 0, opacity: 0.4 } : { transmission: 0.95, opacity: 1 }),
          roughness: 0.25,
          ior: 1.46,
          clearcoat: part === "body" ? 0.5 : 1,
          clearcoatRoughness: part === "body" ? 0.25 : 1,
          transparent: true,
        },
        maps: {},
      };
    case "aluminium":
      return {
        settings: {
          color,
          envMapIntensity: 1,
          ior: 1.36,
          clearcoat: 0,
          metalness: 1,
          roughness: 0.5,
          ...(level >= 1 ? { bumpScale: 1 } : {}),
        },
        maps: level >= 1 ? { roughnessMap: noise.fine, bumpMap: noise.fine } : {},
      };
    case "supreme":
      return {
        settings: { color, envMapIntensity: 1, ior: 1.36, clearcoat: 0.1, metalness: 1, roughness: 0.1 },
        maps: level >= 1 ? { roughnessMap: noise.fine } : {},
      };
    case "plain": {
      const recipe: MaterialRecipe = {
        settings: {
          color,
          envMapIntensity: 0.5,
          emissive: color,
          emissiveIntensity: colour === "glow" ? 0.7 : 0,
          ior: 1.46,
        },
        maps: {},
      };
      if (level >= 1) {
        if (colour === "silver") {
          recipe.settings.metalness = 0.8;
          recipe.settings.bumpScale = 4;
          recipe.maps.bumpMap = noise.fine;
        }
        recipe.maps.roughnessMap = noise.fine;
      }
      if (level >= 2) {
        recipe.settings.clearcoat = part === "body" ? 0.25 : 1;
        recipe.settings.clearcoatRoughness = 0.5;
        recipe.maps.clearcoatMap = noise.coarse;
      }
      return recipe;
    }
  }
}

export function makeMaterial(recipe: MaterialRecipe, noise: (spec: NoiseSpec) => Texture): MeshPhysicalMaterial {
  const material = new MeshPhysicalMaterial(recipe.settings);
  for (const [slot, spec] of Object.entries(recipe.maps) as [MapSlot, NoiseSpec][]) material[slot] = noise(spec);
  return material;
}

export interface DeviceMaterials {
  body: MeshPhysicalMaterial;
  buttons: MeshPhysicalMaterial;
  power: Material;
}

// Buttons in the body's colour share its material; the power key lights up
// green on the black and white bodies.
export function deviceMaterials(
  bodyColour: string,
  buttonColour: string,
  level: number,
  noise: (spec: NoiseSpec) => Texture,
): DeviceMaterials {
  const bodyName = knownColour(bodyColour);
  const body = makeMaterial(materialRecipe(bodyName, "body", level), noise);
  const buttons =
    knownColour(buttonColour) === bodyName ? body : makeMaterial(materialRecipe(buttonColour, "button", level), noise);
  const power =
    bodyName === "black" || bodyName === "white" ? new MeshBasicMaterial({ color: "rgb(88, 144, 80)" }) : buttons;
  return { body, buttons, power };
}

export function disposeMaterials({ body, buttons, power }: DeviceMaterials): void {
  // Noise textures are shared for the run, so only the materials go.
  for (const material of new Set<Material>([body, buttons, power])) material.dispose();
}
