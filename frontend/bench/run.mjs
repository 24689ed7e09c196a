// The front end's benchmarks: bundles workloads.ts with Vite, runs each
// workload in a worker thread (the page runs the emulator in a Worker too)
// and prints every figure beside its target with a met/missed verdict.
// Exits non-zero when a target is missed.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tessary_bench."));

function inWorker(module, name, ...args) {
  const code = `const { parentPort, workerData } = require("node:worker_threads");
    import(workerData.module).then((m) => parentPort.postMessage(m[workerData.name](...workerData.args)));`;
  return new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true, workerData: { module, name, args } });
    worker.once("message", resolve);
    worker.once("error", reject);
  });
}

const line = (label, value, unit) => console.log(`  ${label.padEnd(48)} ${value.toFixed(1).padStart(9)} ${unit}`);
const verdict = (label, met) => {
  console.log(`  ${label.padEnd(48)} ${met ? "met" : "MISSED"}`);
  return met;
};

let allMet = true;
try {
  await build({
    configFile: false,
    logLevel: "silent",
    root: join(here, ".."),
    build: {
      ssr: join(here, "workloads.ts"),
      outDir: out,
      emptyOutDir: true,
      minify: false,
      rollupOptions: { output: { entryFileNames: "workloads.mjs" } },
    },
  });
  const workloads = pathToFileURL(join(out, "workloads.mjs")).href;

  console.log("== Game Boy emulator of the palette preview, at full speed in a worker thread");
  const busy = await inWorker(workloads, "emulatorFramesPerSecond", true, 3);
  const idle = await inWorker(workloads, "emulatorFramesPerSecond", false, 2);
  line("game whose processor never halts", busy, "frames/s");
  line("game that halts between frames", idle, "frames/s");
  line("reference: the handheld's own rate", 4_194_304 / 70_224, "frames/s");
  allMet = verdict("target: at least 60 frames/s, both games", busy >= 60 && idle >= 60) && allMet;

  console.log("== Screenshot and save-state list decoding, 500 files each");
  const { screenshots, saveStates } = await inWorker(workloads, "listDecodeMilliseconds", 500);
  line("metadata of 500 screenshots", screenshots, "ms");
  line("metadata and thumbnails of 500 save states", saveStates, "ms");
  allMet = verdict("target: each within the first screen's 500 ms", screenshots < 500 && saveStates < 500) && allMet;
} finally {
  rmSync(out, { recursive: true, force: true });
}
process.exit(allMet ? 0 : 1);
