import { defineConfig } from "vitest/config";
import { bridgeWorldPlugin } from "./scripts/bridge-world/vitePlugin.ts";
import { deviceAssetsPlugin } from "./scripts/device-assets/vitePlugin.ts";

export default defineConfig({
  plugins: [deviceAssetsPlugin(), bridgeWorldPlugin()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The 3D renderer's chunk is large by nature; it loads only with the model.
    chunkSizeWarningLimit: 1600,
    rollupOptions: {
      // React libraries mark their modules "use client"; a single-page bundle has no use for it.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    environment: "happy-dom",
    setupFiles: ["src/testing/setup.ts"],
    // A test fails on what it checks, not on the clock: a busy machine runs a
    // view's test several times slower, and only a hang should stop one.
    testTimeout: 60000,
  },
});
