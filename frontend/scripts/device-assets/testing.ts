// The generated files, made once per test run.
import { deviceAssets } from "./index.ts";
export { BODY } from "./parts.ts";

let made: Promise<Map<string, Uint8Array>> | undefined;
export function deviceAssetsForTest(): Promise<Map<string, Uint8Array>> {
  return (made ??= deviceAssets());
}
