// The model's files, loaded once per run and shared by every model on screen.
import { useLoader } from "@react-three/fiber";
import { useMemo } from "react";
import { LinearFilter, TextureLoader, type BufferGeometry, type Texture } from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { STLLoader } from "three/addons/loaders/STLLoader.js";
import { BOARD_FILE, GLASS_MASK_FILE, STL_PARTS, assetUrl, stlFile, type StlPart } from "./assetNames";
import { prepareStlPart } from "./geometry";

// Each part is readied for drawing as it arrives, while the others still load.
class StlPartLoader extends STLLoader {
  parse(data: ArrayBuffer | string): BufferGeometry {
    return prepareStlPart(super.parse(data));
  }
}

export function useStlParts(): Record<StlPart, BufferGeometry> {
  const loaded = useLoader(
    StlPartLoader,
    STL_PARTS.map((part) => assetUrl(stlFile(part))),
  );
  return useMemo(
    () => Object.fromEntries(STL_PARTS.map((part, i) => [part, loaded[i]])) as Record<StlPart, BufferGeometry>,
    [loaded],
  );
}

export function useBoard() {
  const gltf = useLoader(GLTFLoader, assetUrl(BOARD_FILE));
  // Each model gets its own copy of the board's nodes; meshes and materials are shared.
  return useMemo(() => gltf.scene.clone(), [gltf]);
}

export function useGlassMask(): Texture {
  const mask = useLoader(TextureLoader, assetUrl(GLASS_MASK_FILE));
  // An alpha test draws a hard edge whatever the filtering, so smaller levels
  // would change nothing seen, and making them on a software renderer holds
  // the first frame for about 80 ms.
  mask.generateMipmaps = false;
  mask.minFilter = LinearFilter;
  return mask;
}

// Starts the downloads before the first model mounts.
export function preloadDevice(): void {
  useLoader.preload(
    StlPartLoader,
    STL_PARTS.map((part) => assetUrl(stlFile(part))),
  );
  useLoader.preload(GLTFLoader, assetUrl(BOARD_FILE));
  useLoader.preload(TextureLoader, assetUrl(GLASS_MASK_FILE));
}
