import { Environment } from "@react-three/drei";
import { useLoader } from "@react-three/fiber";
import { ENVIRONMENT_FILE, assetUrl } from "./assetNames";
import { PrefilteredEnvironmentLoader } from "./prefiltered";

export const ENVIRONMENT_URL = assetUrl(ENVIRONMENT_FILE);

export function preloadEnvironment(): void {
  useLoader.preload(PrefilteredEnvironmentLoader, ENVIRONMENT_URL);
}

// The room's light, turned so its window and panels fall across the front.
export function DeviceEnvironment() {
  const map = useLoader(PrefilteredEnvironmentLoader, ENVIRONMENT_URL);
  return <Environment map={map} environmentRotation={[0, 0.8 * Math.PI, 0]} blur={4} />;
}
