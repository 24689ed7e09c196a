// A core's screen as the device shows it when the core starts: the platform's
// banner across a dark screen with the core's identifier below it.
import { useEffect, useState } from "react";
import { CanvasTexture, MeshPhysicalMaterial, SRGBColorSpace, type Texture } from "three";
import { useLaterMaterial } from "../context";
import { CORE_SCREEN, drawCoreScreen } from "./coreScreen";
import { loadDeviceFont } from "./deviceFont";
import { standInTexture } from "./screenPicture";
import { StaticScreen } from "./StaticScreen";

function loadPicture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error(`cannot load the banner ${url}`));
    picture.src = url;
  });
}

function asCoreScreen(texture: Texture): void {
  texture.anisotropy = 16;
  texture.colorSpace = SRGBColorSpace;
}

function coreScreenMaterial(): MeshPhysicalMaterial {
  const picture = standInTexture(asCoreScreen);
  return new MeshPhysicalMaterial({
    color: "rgba(128,128,128)",
    map: picture,
    emissiveMap: picture,
    emissive: "white",
    clearcoat: 1,
    envMapIntensity: 0.01,
  });
}

export interface CoreScreenMaterialProps {
  coreId: string;
  // The core's main platform's banner, decoded (521 x 165; white when the platform has none).
  bannerUrl: string;
}

export function CoreScreenMaterial({ coreId, bannerUrl }: CoreScreenMaterialProps) {
  // One material for the screen's life, readied with the model; each drawing
  // replaces the texture of the one before.
  const [material] = useState(coreScreenMaterial);
  useLaterMaterial(material);
  const [shown, setShown] = useState(false);
  const [failure, setFailure] = useState<Error | null>(null);

  useEffect(() => {
    let current = true;
    Promise.all([loadPicture(bannerUrl), loadDeviceFont()])
      .then(([banner]) => {
        if (!current) return;
        const canvas = document.createElement("canvas");
        canvas.width = CORE_SCREEN.width;
        canvas.height = CORE_SCREEN.height;
        const context = canvas.getContext("2d");
        if (!context) throw new Error("failed to get canvas context");
        drawCoreScreen(context, banner, coreId);
        const next = new CanvasTexture(canvas);
        asCoreScreen(next);
        material.map?.dispose();
        material.map = material.emissiveMap = next;
        material.needsUpdate = true;
        setShown(true);
      })
      .catch((error: Error) => current && setFailure(error));
    // A drawing still pending for the old core or banner is dropped.
    return () => {
      current = false;
    };
  }, [coreId, bannerUrl, material]);

  useEffect(
    () => () => {
      material.map?.dispose();
      material.dispose();
    },
    [material],
  );

  // Thrown while rendering, so the screen's error display shows it.
  if (failure) throw failure;
  if (!shown) return <StaticScreen />;
  return <primitive object={material} attach="material" />;
}
