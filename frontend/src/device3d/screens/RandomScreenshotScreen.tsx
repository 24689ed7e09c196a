// The home view's screen: the card's screenshots, a random one every interval;
// the four-tone static when the card has none.
import { useEffect, useRef, useState } from "react";
import { NearestFilter, SRGBColorSpace, Texture, type MeshPhysicalMaterial } from "three";
import { StaticScreen } from "./StaticScreen";
import { useRandomIndex } from "./useRandomIndex";

export interface RandomScreenshotScreenProps {
  interval?: number;
  names: readonly string[];
  loadScreenshot: (name: string) => Promise<CanvasImageSource>;
  random?: () => number;
}

export function RandomScreenshotScreen({
  interval = 3000,
  names,
  loadScreenshot,
  random,
}: RandomScreenshotScreenProps) {
  const index = useRandomIndex(names.length, interval, random);
  const [texture, setTexture] = useState<Texture | null>(null);
  // Past the end of a shortened list, the last picture stays until the next pick.
  const name = index < names.length ? names[index] : null;

  useEffect(() => {
    if (name === null) return;
    let current = true;
    loadScreenshot(name).then(
      (picture) => {
        if (!current) return;
        const next = new Texture(picture as TexImageSource);
        next.colorSpace = SRGBColorSpace;
        // A bitmap comes flipped already (decodeScreenPicture).
        next.flipY = !(picture instanceof ImageBitmap);
        // Screenshots are pixel art: keep their pixels square and sharp.
        next.magFilter = NearestFilter;
        next.needsUpdate = true;
        setTexture(next);
      },
      // An unreadable picture leaves the screen as it was until the next pick.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [name, loadScreenshot]);

  const material = useRef<MeshPhysicalMaterial>(null);
  useEffect(() => {
    if (material.current) material.current.needsUpdate = true;
    return () => texture?.dispose();
  }, [texture]);

  if (names.length === 0) return <StaticScreen mode="GAMEBOY" />;
  if (!texture) return <StaticScreen />;
  return (
    <meshPhysicalMaterial
      ref={material}
      map={texture}
      emissiveMap={texture}
      clearcoat={0.5}
      clearcoatRoughness={0.55}
      envMapIntensity={0.01}
      reflectivity={0}
      emissive="white"
      emissiveIntensity={0.5}
    />
  );
}
