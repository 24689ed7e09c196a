import { MeshBasicMaterial, MeshPhysicalMaterial, Texture } from "three";
import { describe, expect, test } from "vitest";
import { COLOUR_NAMES } from "./colours";
import { BODY_NOISE, BUTTON_NOISE, deviceMaterials, materialRecipe, type NoiseSpec } from "./materials";

const noise = (spec: NoiseSpec) => Object.assign(new Texture(), { name: `${spec.size}/${spec.min}/${spec.max}` });
const mapName = (texture: Texture | null) => texture?.name ?? null;

describe("material recipes", () => {
  test.each([
    // name, part, level, settings expected, maps expected
    ["trans_clear", "body", 3, { transmission: 0.95, roughness: 0.25, ior: 1.46, clearcoat: 0.5, clearcoatRoughness: 0.25, transparent: true }, {}],
    ["trans_red", "button", 3, { transmission: 0.95, clearcoat: 1, clearcoatRoughness: 1, transparent: true }, {}],
    ["trans_clear", "body", 1, { transmission: 0.95, opacity: 1, transparent: true }, {}],
    // The lowest level blends the shell instead of drawing the model a second time behind it.
    ["trans_clear", "body", 0, { transmission: 0, opacity: 0.4, transparent: true }, {}],
    ["aluminium_noir", "body", 0, { metalness: 1, roughness: 0.5, ior: 1.36, envMapIntensity: 1 }, {}],
    ["aluminium_noir", "body", 1, { bumpScale: 1 }, { roughnessMap: BODY_NOISE.fine, bumpMap: BODY_NOISE.fine }],
    ["aluminium_natural", "button", 1, { metalness: 1 }, { roughnessMap: BUTTON_NOISE.fine, bumpMap: BUTTON_NOISE.fine }],
    ["supreme_gold", "body", 1, { metalness: 1, roughness: 0.1, clearcoat: 0.1 }, { roughnessMap: BODY_NOISE.fine }],
    // The same colour on the buttons is a plain finish.
    ["supreme_gold", "button", 1, { envMapIntensity: 0.5, emissive: "rgb(211, 175, 55)", emissiveIntensity: 0 }, { roughnessMap: BUTTON_NOISE.fine }],
    ["silver", "button", 1, { metalness: 0.8, bumpScale: 4 }, { bumpMap: BUTTON_NOISE.fine, roughnessMap: BUTTON_NOISE.fine }],
    ["silver", "body", 0, { envMapIntensity: 0.5 }, {}],
    ["glow", "body", 0, { emissive: "rgb(163, 195, 138)", emissiveIntensity: 0.7 }, {}],
    ["blue", "body", 2, { clearcoat: 0.25, clearcoatRoughness: 0.5 }, { roughnessMap: BODY_NOISE.fine, clearcoatMap: BODY_NOISE.coarse }],
    ["blue", "button", 2, { clearcoat: 1, clearcoatRoughness: 0.5 }, { roughnessMap: BUTTON_NOISE.fine, clearcoatMap: BUTTON_NOISE.coarse }],
  ] as const)("%s %s at level %i", (name, part, level, settings, maps) => {
    const recipe = materialRecipe(name, part, level);
    expect(recipe.settings).toMatchObject(settings);
    expect(recipe.maps).toEqual(maps);
  });

  test("level 0 uses no texture maps for any colour", () => {
    for (const name of COLOUR_NAMES)
      for (const part of ["body", "button"] as const) expect(materialRecipe(name, part, 0).maps).toEqual({});
  });

  test("only silver among the plain colours is metallic", () => {
    expect(materialRecipe("silver", "body", 2).settings.metalness).toBe(0.8);
    expect(materialRecipe("gbc_gold", "body", 2).settings.metalness).toBeUndefined();
  });
});

describe("device materials", () => {
  test("a black body with black buttons shares one material and lights the power key green", () => {
    const m = deviceMaterials("black", "black", 2, noise);
    expect(m.buttons).toBe(m.body);
    expect(m.power).toBeInstanceOf(MeshBasicMaterial);
    expect((m.power as MeshBasicMaterial).color.getStyle()).toBe(new MeshBasicMaterial({ color: "rgb(88, 144, 80)" }).color.getStyle());
  });

  test("a clear body with silver buttons: glass-like shell, metallic buttons with their own noise", () => {
    const m = deviceMaterials("trans_clear", "silver", 1, noise);
    expect(m.body.transmission).toBe(0.95);
    expect(m.buttons).not.toBe(m.body);
    expect(m.buttons.metalness).toBe(0.8);
    expect(mapName(m.buttons.bumpMap)).toBe("256/235/245");
    expect(m.power).toBe(m.buttons);
  });

  test("a white body keeps the green power key even with other buttons", () => {
    const m = deviceMaterials("white", "red", 1, noise);
    expect(m.power).toBeInstanceOf(MeshBasicMaterial);
    expect(m.buttons).toBeInstanceOf(MeshPhysicalMaterial);
  });

  test("noise maps reach the material in their slots", () => {
    const m = deviceMaterials("indigo", "indigo", 2, noise);
    expect(mapName(m.body.roughnessMap)).toBe("512/235/245");
    expect(mapName(m.body.clearcoatMap)).toBe("128/128/255");
    expect(m.body.bumpMap).toBeNull();
  });
});
