// The page's foundation in the real window: the card configuration, the
// file-change readers, bytes as typed arrays, and the design system's look.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, START_URL, start } from "./harness.mjs";

const CREATED = `{
  "version": "7.2.1",
  "colour": "black",
  "archive_url": null,
  "saves": [],
  "skipAlternateAssets": true,
  "hidden_cores": [],
  "gb_palette_convert": true,
  "plugins": []
}`;

let app;
let card;
const big = randomBytes(10 * 1024 * 1024);

before(async () => {
  card = makeFixtureCard({ "Cores/agg23.GameAndWatch/core.json": "{}", "Assets/big.bin": big });
  app = await start();
});
after(async () => {
  await app?.stop();
  card?.cleanup();
});

test("opening a card creates tessary.json with the exact bytes", async () => {
  assert.equal(await app.openCard(card.root), card.root);
  const config = await app.hook("read", "config");
  assert.equal(config.colour, "black");
  assert.equal(readFileSync(join(card.root, "tessary.json"), "utf8"), CREATED);
});

test("a change made outside the page makes a reader read the card again", async () => {
  await app.hook("follow", "installedCores");
  await app.waitFor(async () => (await app.hook("followed", "installedCores")).length > 0);
  mkdirSync(join(card.root, "Cores", "budude2.GBC"));
  const seen = await app.waitFor(async () => {
    const values = await app.hook("followed", "installedCores");
    return values.some((cores) => cores.includes("budude2.GBC")) && values;
  });
  assert.deepEqual(seen[0], ["agg23.GameAndWatch"]);
  assert.deepEqual([...seen.at(-1)].sort(), ["agg23.GameAndWatch", "budude2.GBC"]);
});

test("a 10 MiB file reaches the page as a Uint8Array with its bytes intact", async () => {
  const read = await app.hook("readAndDigest", "Assets/big.bin");
  assert.equal(read.isUint8Array, true);
  assert.equal(read.size, big.length);
  assert.equal(read.sha256, createHash("sha256").update(big).digest("hex"));
});

test("the shared components in the design system, light", async () => {
  await app.call("POST", "/url", { url: `${START_URL}#gallery` });
  await app.waitForSelector(".gallery .controls__search-input");
  assert.deepEqual(await app.texts(".controls__checkbox .controls__label"), ["Updatable"]);
  assert.deepEqual(await app.texts(".gallery h2"), ["Installed (6)"]);
  await app.waitForSelector('.gallery__screen[data-font-ready="true"]');
  assert.equal(await app.execute("return document.fonts.check('16px GamePocket')"), true);
  await app.screenshot("components-light");
  await app.call("POST", "/url", { url: `${START_URL}?modal#gallery` });
  await app.waitForSelector("dialog.modal[open]");
  await app.screenshot("components-modal-light");
});

test("the shared components in the design system, dark", async () => {
  const dark = await start({ env: { GTK_THEME: "Adwaita:dark" } });
  try {
    await dark.call("POST", "/url", { url: `${START_URL}#gallery` });
    await dark.waitForSelector(".gallery .controls__search-input");
    const scheme = await dark.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
    assert.equal(scheme, true, "the window follows the dark theme");
    await dark.screenshot("components-dark");
    await dark.call("POST", "/url", { url: `${START_URL}?modal#gallery` });
    await dark.waitForSelector("dialog.modal[open]");
    await dark.screenshot("components-modal-dark");
  } finally {
    await dark.stop();
  }
});
