// Bytes between the page and the native side, through the real window: a
// 10 MiB read and write and the platform images, each beside the transport's
// floor (the same bytes carried by our scheme as a plain asset, measured by
// the same page in the same run), with Home (the turning 3D device) shown
// and without, each with its met/missed verdict. Always ends with a verdict.
import { randomBytes } from "node:crypto";
import { loadavg } from "node:os";
import { join } from "node:path";
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";

const RUNS = 7;
const WITHIN = 120000;
const READ_TARGET_MS = 60;
const FLOOR_FACTOR = 1.5;
const WRITE_TARGET_MS = 100;
const IMAGES_TARGET_MS = 100;

const results = [];
const ms = (n) => `${n.toFixed(1)} ms`;
// One line per figure: the figure, its floor, the target, and the verdict as the last word.
function figure(label, value, floor, target, { factor = null } = {}) {
  const bound = factor === null ? target : Math.min(target, factor * floor);
  const met = value <= bound;
  const limit = factor === null ? `target ${target} ms` : `target ${target} ms and ${factor}x floor`;
  const ratio = `${(value / floor).toFixed(2)}x`;
  console.log(
    `  ${label.padEnd(46)} ${ms(value).padStart(10)}   floor ${ms(floor).padStart(10)} (${ratio.padStart(6)})   ${limit}   ${met ? "met" : "missed"}`,
  );
  results.push({ label, met });
}
function notMeasured(label, error) {
  console.log(`  ${label.padEnd(46)} not measured: ${String(error?.message ?? error).split("\n")[0]}   missed`);
  results.push({ label, met: false });
}

const images = Object.fromEntries(
  Array.from({ length: 300 }, (_, i) => [`Platforms/_images/p${i}.bin`, randomBytes(20 * 1024)]),
);
const card = makeFixtureCard({ "Assets/big.bin": randomBytes(10 * 1024 * 1024), ...images });

async function measure(app, where) {
  try {
    const bytes = await app.hookWithin(WITHIN, "measureBytePaths", "Assets/big.bin", join(card.root, "Saves/written.bin"), RUNS);
    figure(`read_binary_file 10 MiB, ${where}`, bytes.read, bytes.readFloor, READ_TARGET_MS, { factor: FLOOR_FACTOR });
    figure(`save_file 10 MiB, ${where}`, bytes.write, bytes.writeFloor, WRITE_TARGET_MS);
  } catch (error) {
    notMeasured(`10 MiB read and write, ${where}`, error);
  }
  try {
    const platform = await app.hookWithin(WITHIN, "measurePlatformImages", RUNS);
    figure(`all_platform_images, ${platform.count} of 20 KiB, ${where}`, platform.read, platform.readFloor, IMAGES_TARGET_MS);
  } catch (error) {
    notMeasured(`all_platform_images, ${where}`, error);
  }
}

let app;
try {
  app = await start();
  console.log(`== page bridge: bytes (median of ${RUNS}, load ${loadavg()[0].toFixed(1)})`);
  if ((await app.connect(card.root)) !== card.root) throw new Error("the card did not open");
  await app.waitForSelector(".device canvas", 60000).catch(() => undefined);
  await measure(app, "Home shown");
  await app.goToView("Settings");
  await measure(app, "Home left");
} catch (error) {
  notMeasured("the window", error);
} finally {
  await app?.stop().catch(() => undefined);
  card.cleanup();
}
const missed = results.filter((result) => !result.met);
console.log(
  missed.length === 0
    ? `  verdict: every one of ${results.length} targets held`
    : `  verdict: ${missed.length} of ${results.length} targets not held (${missed.map((result) => result.label).join("; ")})`,
);
process.exit(missed.length === 0 ? 0 : 1);
