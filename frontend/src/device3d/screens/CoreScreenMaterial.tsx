// A core's screen as the device shows it when the core starts: the platform's
// banner across a dark screen with the core's identifier below it.
import { useEffect, useRef, useState } from "react";
import { CanvasTexture, SRGBColorSpace, type MeshPhysicalMaterial } from "three";
import { CORE_SCREEN, drawCoreScreen } from "./coreScreen";
import { loadDeviceFont } from "./deviceFont";
import { StaticScreen } from "./StaticScreen";

function loadPicture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error(`cannot load the banner ${url}`));
    picture.src = url;
  });
}

export interface CoreScreenMaterialProps {
  coreId: string;
  // The core's main platform's banner, decoded (521 x 165; white when the platform has none).
  bannerUrl: string;
}

export function CoreScreenMaterial({ coreId, bannerUrl }: CoreScreenMaterialProps) {
  const [texture, setTexture] = useState<CanvasTexture | null>(null);
  const [failure, setFailure] = useState<Error | null>(null);
  const material = useRef<MeshPhysicalMaterial>(null);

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
        next.anisotropy = 16;
        next.colorSpace = SRGBColorSpace;
        setTexture(next);
      })
      .catch((error: Error) => current && setFailure(error));
    // A drawing still pending for the old core or banner is dropped.
    return () => {
      current = false;
    };
  }, [coreId, bannerUrl]);

  useEffect(() => {
    if (material.current) material.current.needsUpdate = true;
    return () => texture?.dispose();
  }, [texture]);

  // Thrown while rendering, so the screen's error display shows it.
  if (failure) throw failure;
  if (!texture) return <StaticScreen />;
  return (
    <meshPhysicalMaterial
      ref={material}
      color="rgba(128,128,128)"
      map={texture}
      emissiveMap={texture}
      emissive="white"
      clearcoat={1}
      envMapIntensity={0.01}
    />
  );
}
