// Builds the bridge's world script as one classic script at the root of the
// build's assets, where the native side takes it from to inject it.
import { build, type Plugin, type Rollup } from "vite";

export const BRIDGE_WORLD_SCRIPT = "bridge-world.js";

export function bridgeWorldPlugin(): Plugin {
  return {
    name: "tessary-bridge-world",
    apply: "build",
    async generateBundle() {
      const built = (await build({
        configFile: false,
        logLevel: "warn",
        build: {
          write: false,
          minify: true,
          lib: { entry: new URL("../../src/bridge/worldEntry.ts", import.meta.url).pathname, formats: ["iife"], name: "tessaryBridgeWorld" },
          rollupOptions: { output: { entryFileNames: BRIDGE_WORLD_SCRIPT } },
        },
      })) as Rollup.RollupOutput | Rollup.RollupOutput[];
      const outputs = (Array.isArray(built) ? built : [built]).flatMap((result) => result.output);
      const script = outputs.find((item) => item.type === "chunk");
      if (!script || script.type !== "chunk") throw new Error("the bridge's world script was not built");
      this.emitFile({ type: "asset", fileName: BRIDGE_WORLD_SCRIPT, source: script.code });
    },
  };
}
