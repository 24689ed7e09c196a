// Bytes between the page and the native side, through the real window:
// a 10 MiB read and write and the platform images, each beside the JSON
// path of numbers measured in the same run, with a met/missed verdict.
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";

const RUNS = 5;
const REFERENCE_RUNS = 2;
const WITHIN = 300000;
// One line per figure: the figure, the JSON path of numbers measured in the
// same run, the target, and the verdict as the last word.
const figure = (label, value, reference, target) => {
  const met = value <= target;
  const ms = (n) => `${n.toFixed(1)} ms`;
  console.log(
    `  ${label.padEnd(44)} ${ms(value).padStart(10)}   JSON numbers ${ms(reference).padStart(10)}   target ${target} ms   ${met ? "met" : "missed"}`,
  );
  return met;
};

const images = Object.fromEntries(
  Array.from({ length: 300 }, (_, i) => [`Platforms/_images/p${i}.bin`, randomBytes(20 * 1024)]),
);
const card = makeFixtureCard({ "Assets/big.bin": randomBytes(10 * 1024 * 1024), ...images });
let allMet = true;
const app = await start();
try {
  await app.openCard(card.root);
  console.log(`== page bridge: bytes (median of ${RUNS}, references of ${REFERENCE_RUNS})`);
  const bytes = await app.hookWithin(WITHIN, "measureBytePaths", "Assets/big.bin", join(card.root, "Saves/written.bin"), RUNS, REFERENCE_RUNS);
  allMet = figure("read_binary_file 10 MiB to a Uint8Array", bytes.read, bytes.readAsNumbers, 60) && allMet;
  allMet = figure("save_file 10 MiB from a Uint8Array", bytes.write, bytes.writeAsNumbers, 100) && allMet;
  try {
    const platform = await app.hookWithin(WITHIN, "measurePlatformImages", RUNS, REFERENCE_RUNS);
    allMet = figure(`all_platform_images, ${platform.count} images of 20 KiB`, platform.read, platform.readAsNumbers, 100) && allMet;
  } catch (error) {
    console.log(`  all_platform_images not measured: ${error.message}`);
    allMet = false;
  }
} finally {
  await app.stop();
  card.cleanup();
}
process.exit(allMet ? 0 : 1);
