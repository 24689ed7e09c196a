// Adds the handheld's generated files to the build's assets.
import type { Plugin } from "vite";
import { ASSET_FOLDER } from "../../src/device3d/assetNames.ts";
import { deviceAssets } from "./index.ts";

export function deviceAssetsPlugin(): Plugin {
  return {
    name: "tessary-device-assets",
    apply: "build",
    async generateBundle() {
      for (const [name, source] of await deviceAssets())
        this.emitFile({ type: "asset", fileName: `${ASSET_FOLDER}/${name}`, source });
    },
  };
}
