import { Environment } from "@react-three/drei";
import { ENVIRONMENT_FILE, assetUrl } from "./assetNames";

export const ENVIRONMENT_URL = assetUrl(ENVIRONMENT_FILE);

// The room's light, turned so its window and panels fall across the front.
export function DeviceEnvironment() {
  return <Environment files={ENVIRONMENT_URL} environmentRotation={[0, 0.8 * Math.PI, 0]} blur={4} />;
}
