// The home view's screen: the card's screenshots, a random one every interval;
// the four-tone static when the card has none.
import { useEffect, useState } from "react";
import {
  LinearMipmapLinearFilter,
  MeshPhysicalMaterial,
  NearestFilter,
  SRGBColorSpace,
  Texture,
} from "three";
import { useLaterMaterial } from "../context";
import { standInTexture } from "./screenPicture";
import { StaticScreen } from "./StaticScreen";
import { useRandomIndex } from "./useRandomIndex";

export interface RandomScreenshotScreenProps {
  interval?: number;
  names: readonly string[];
  loadScreenshot: (name: string) => Promise<CanvasImageSource>;
  random?: () => number;
}

// Screenshots are pixel art: their pixels stay square and sharp.
function asScreenshot(texture: Texture): void {
  texture.colorSpace = SRGBColorSpace;
  texture.magFilter = NearestFilter;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.generateMipmaps = true;
}

function screenshotMaterial(): MeshPhysicalMaterial {
  const picture = standInTexture(asScreenshot);
  return new MeshPhysicalMaterial({
    map: picture,
    emissiveMap: picture,
    clearcoat: 0.5,
    clearcoatRoughness: 0.55,
    envMapIntensity: 0.01,
    reflectivity: 0,
    emissive: "white",
    emissiveIntensity: 0.5,
  });
}

export function RandomScreenshotScreen({
  interval = 3000,
  names,
  loadScreenshot,
  random,
}: RandomScreenshotScreenProps) {
  const index = useRandomIndex(names.length, interval, random);
  // One material for the screen's life, readied with the model; each picture
  // replaces the texture of the one before.
  const [material] = useState(screenshotMaterial);
  useLaterMaterial(material);
  const [shown, setShown] = useState(false);
  // Past the end of a shortened list, the last picture stays until the next pick.
  const name = index < names.length ? names[index] : null;

  useEffect(() => {
    if (name === null) return;
    let current = true;
    loadScreenshot(name).then(
      (picture) => {
        if (!current) return;
        const next = new Texture(picture as TexImageSource);
        asScreenshot(next);
        // A bitmap comes flipped already (decodeScreenPicture).
        next.flipY = !(picture instanceof ImageBitmap);
        next.needsUpdate = true;
        material.map?.dispose();
        material.map = material.emissiveMap = next;
        material.needsUpdate = true;
        setShown(true);
      },
      // An unreadable picture leaves the screen as it was until the next pick.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [name, loadScreenshot, material]);

  useEffect(
    () => () => {
      material.map?.dispose();
      material.dispose();
    },
    [material],
  );

  if (names.length === 0) return <StaticScreen mode="GAMEBOY" />;
  if (!shown) return <StaticScreen />;
  return <primitive object={material} attach="material" />;
}
