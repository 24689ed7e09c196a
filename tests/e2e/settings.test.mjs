// Settings in the real window: a change is kept across a restart, whether it
// lives on the card ("tessary.json") or on this computer (the page's own
// settings files), and the language follows the system unless English is chosen.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { IDENTIFIER, makeFixtureCard, start } from "./harness.mjs";

const card = makeFixtureCard();
after(() => card.cleanup());

// The checkbox of the Settings row whose label reads `label`.
const CHECKBOX = `
  const label = [...document.querySelectorAll(".controls__item")]
    .find((item) => item.querySelector(".controls__label")?.textContent.trim() === arguments[0]);
  return label?.querySelector("input[type=checkbox]") ?? null;`;

async function checked(app, label) {
  await app.waitFor(async () => (await app.execute(`return (() => {${CHECKBOX}})() !== null`, [label])) || null);
  return app.execute(`return (() => {${CHECKBOX}})().checked`, [label]);
}

async function tick(app, label) {
  await app.waitFor(async () => (await app.execute(`return (() => {${CHECKBOX}})() !== null`, [label])) || null);
  await app.execute(`(() => {${CHECKBOX}})().click()`, [label]);
}

// The page's settings files as the harness takes them for the next start.
function settingsOf(home) {
  const folder = join(home, "data", IDENTIFIER);
  const settings = {};
  for (const name of readdirSync(folder).filter((file) => file.endsWith(".json"))) {
    settings[name.slice(0, -".json".length)] = JSON.parse(readFileSync(join(folder, name), "utf8"));
  }
  return settings;
}

test("a card setting and a computer setting are both kept across a restart", async () => {
  let app = await start();
  let kept;
  let skip;
  try {
    assert.equal(await app.connect(card.root), card.root);
    await app.goToView("Settings");
    skip = !(await checked(app, "Skip Alternate Assets"));
    assert.equal(await checked(app, "Enable Fast Downloads"), false);
    await tick(app, "Skip Alternate Assets");
    await tick(app, "Enable Fast Downloads");
    await app.waitFor(() => JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8")).skipAlternateAssets === skip);
    // Each row shows its change once the page has read it back.
    await app.waitFor(async () => (await checked(app, "Skip Alternate Assets")) === skip);
    await app.waitFor(async () => (await checked(app, "Enable Fast Downloads")) === true);
    await app.screenshot("settings-changed-light");
  } finally {
    await app.stop((home) => {
      kept = settingsOf(home);
    });
  }
  assert.deepEqual(kept["turbo-downloads"], { enabled: true });

  app = await start({ settings: kept });
  try {
    assert.equal(await app.connect(card.root), card.root);
    await app.goToView("Settings");
    assert.equal(await checked(app, "Skip Alternate Assets"), skip);
    assert.equal(await checked(app, "Enable Fast Downloads"), true);
  } finally {
    await app.stop();
  }
});

// Each checkbox row of Settings: where its value lives (a key of the card's
// "tessary.json", or a member of one of the page's settings files) and the
// value it has before anyone ticks it.
const ROWS = [
  { label: "Enable Fast Downloads", file: "turbo-downloads", key: "enabled", initial: false },
  { label: "Keep existing platform files", file: "keep-platform-data", key: "enabled", initial: true },
  { label: "Always use English (US)", file: "only-use-english", key: "value", initial: false },
  { label: "Reconnect when opened", file: "reconnect_when_opened", key: "enable", initial: false },
  { label: "Skip Alternate Assets", card: "skipAlternateAssets", initial: true },
  { label: "Hidden", card: "hide_ai_score", initial: false },
  { label: "Enable automatic .gbp files", card: "gb_palette_convert", initial: true },
];

// The rows whose value is chosen or typed: the control, the key of "tessary.json"
// it writes, its value before and the one the test gives it.
const SELECT = (label) => `
  const field = [...document.querySelectorAll(".settings__field")]
    .find((item) => item.querySelector(".settings__field-label")?.textContent.trim() === "${label}");
  return field?.querySelector("select") ?? null;`;
const ARCHIVE = `return document.querySelector('.settings__archive input');`;
const VALUE_ROWS = [
  { label: "Body", control: SELECT("Body"), card: "colour", initial: "black", value: "gbc_teal" },
  { label: "Buttons", control: SELECT("Buttons"), card: "button_colour", initial: "match", value: "supreme_gold" },
  { label: "ROM & BIOS archive", control: ARCHIVE, card: "archive_url", initial: "", value: "https://127.0.0.1:9/archive" },
];
const ALL_ROWS = [...ROWS, ...VALUE_ROWS];

async function shown(app, row) {
  return app.waitFor(async () => (await app.execute(`const control = (() => {${row.control}})(); return control && [control.value]`)) || null).then(([value]) => value);
}

// A select takes its option as the user's pick does; the archive address is typed, then saved.
async function choose(app, row) {
  await shown(app, row);
  if (row.card === "archive_url") {
    const input = Object.values(await app.call("POST", "/element", { using: "css selector", value: ".settings__archive input" }))[0];
    await app.call("POST", `/element/${input}/value`, { text: row.value });
    await app.click(".settings__archive button");
    return;
  }
  await app.execute(
    `const select = (() => {${row.control}})();
     select.value = arguments[0];
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    [row.value],
  );
}

// What every row's place holds now; a place not written yet holds the row's initial value.
function stored(home, root) {
  const local = settingsOf(home);
  const config = JSON.parse(readFileSync(join(root, "tessary.json"), "utf8"));
  return ALL_ROWS.map((row) => (row.card ? config[row.card] : local[row.file]?.[row.key]) ?? row.initial);
}

test("each settings row writes its own key, and every change is there after a restart", async () => {
  const own = makeFixtureCard();
  let app = await start();
  let kept;
  try {
    assert.equal(await app.connect(own.root), own.root);
    await app.goToView("Settings");
    const expected = ALL_ROWS.map((row) => row.initial);
    for (const row of ROWS) assert.equal(await checked(app, row.label), row.initial, row.label);
    for (const row of VALUE_ROWS) assert.equal(await shown(app, row), row.initial, row.label);
    assert.deepEqual(stored(app.home, own.root), expected);
    for (const [i, row] of ALL_ROWS.entries()) {
      if (row.control) await choose(app, row);
      else await tick(app, row.label);
      expected[i] = row.control ? row.value : !row.initial;
      // The row's own place changes, and no other row's.
      await app.waitFor(() => stored(app.home, own.root)[i] === expected[i], 10000).catch(() => {
        throw new Error(`"${row.label}" did not write ${row.card ?? `${row.file}.${row.key}`}`);
      });
      assert.deepEqual(stored(app.home, own.root), expected, row.label);
      // The row shows what it wrote once the page has read it back.
      const showing = () => (row.control ? shown(app, row) : checked(app, row.label));
      await app.waitFor(async () => (await showing()) === expected[i]).catch(async () => {
        assert.equal(await showing(), expected[i], row.label);
      });
    }
  } finally {
    await app.stop((home) => {
      kept = settingsOf(home);
    });
  }

  // Reconnecting is one of the changes: the card opens by itself.
  app = await start({ settings: kept });
  try {
    await app.waitForSelector(".sidebar", 30000);
    await app.goToView("Settings");
    for (const row of ROWS) assert.equal(await checked(app, row.label), !row.initial, row.label);
    for (const row of VALUE_ROWS) assert.equal(await shown(app, row), row.value, row.label);
  } finally {
    await app.stop();
    own.cleanup();
  }
});

test("a German system gets German texts, unless English is chosen", async () => {
  const german = { LANG: "de_DE.UTF-8", LC_ALL: "", LC_MESSAGES: "" };
  let app = await start({ env: german });
  try {
    await app.waitForSelector(".connect__button");
    // The texts switch to the system's language once its locale has been read.
    await app.waitFor(async () => (await app.text(".connect__button")) === "Mit Pocket / SD-Karte verbinden" || null);
    await app.screenshot("connect-german-light");
  } finally {
    await app.stop();
  }

  app = await start({ env: german, settings: { "only-use-english": { value: true } } });
  try {
    await app.waitForSelector(".connect__button");
    assert.equal(await app.text(".connect__button"), "Connect to Pocket / SD Card");
  } finally {
    await app.stop();
  }
});

// The failure text under the control of the row titled `title`, or null.
const rowFailure = (app, title) =>
  app.execute(
    `const row = [...document.querySelectorAll(".settings__row")].find((r) => r.querySelector(".settings__row-title")?.textContent.trim() === arguments[0]);
     return row?.querySelector(".settings__row-failure")?.textContent ?? null;`,
    [title],
  );

// A file turned into a folder (with something in it) takes no write, even from root.
function blockWrites(path) {
  rmSync(path, { force: true });
  mkdirSync(join(path, "in-the-way"), { recursive: true });
  return () => rmSync(path, { recursive: true, force: true });
}

test("a change that cannot be stored says so in its row, which shows what the file holds", async () => {
  const own = makeFixtureCard();
  const app = await start();
  try {
    assert.equal(await app.connect(own.root), own.root);
    await app.goToView("Settings");
    assert.equal(await checked(app, "Enable Fast Downloads"), false);
    assert.equal(await checked(app, "Hidden"), false);
    const config = join(own.root, "tessary.json");
    const kept = readFileSync(config, "utf8");
    const unblockSetting = blockWrites(join(app.home, "data", IDENTIFIER, "turbo-downloads.json"));
    const unblockCard = blockWrites(config);

    await tick(app, "Enable Fast Downloads");
    await app.waitFor(async () => (await rowFailure(app, "Fast Downloads")) !== null);
    assert.match(await rowFailure(app, "Fast Downloads"), /^Not stored: .+/);
    // The box shows the file's value again once the failed write has been read back.
    await app.waitFor(async () => (await checked(app, "Enable Fast Downloads")) === false);
    await tick(app, "Hidden");
    await app.waitFor(async () => (await rowFailure(app, "Hide AI Score")) !== null);
    assert.match(await rowFailure(app, "Hide AI Score"), /^Not stored: .+/);
    await app.waitFor(async () => (await checked(app, "Hidden")) === false);
    assert.equal(await rowFailure(app, "Language"), null, "only the rows that failed say so");
    await app.screenshot("settings-store-failed-light");

    // Once the files take writes again, the next change lands and the note goes.
    unblockSetting();
    unblockCard();
    writeFileSync(config, kept);
    await tick(app, "Enable Fast Downloads");
    await app.waitFor(async () => (await rowFailure(app, "Fast Downloads")) === null);
    assert.equal(await checked(app, "Enable Fast Downloads"), true);
    await tick(app, "Hidden");
    await app.waitFor(() => JSON.parse(readFileSync(config, "utf8")).hide_ai_score === true);
    // The file lands before the write's answer reaches the row, which then clears its note.
    await app.waitFor(async () => (await rowFailure(app, "Hide AI Score")) === null);

    // The credits: the inventory's project, the two fonts, and what the reflection map was made with.
    assert.deepEqual(await app.texts(".settings__info li"), [
      "OpenFPGA Library",
      "Inter",
      "Press Start 2P",
      "three.js (the reflection map of the 3D handheld is our own, made procedurally at build time with it)",
    ]);
    await app.execute("document.querySelector('.settings__info').scrollIntoView({ block: 'end' })");
    await app.screenshot("settings-credits-light");
  } finally {
    await app.stop();
    own.cleanup();
  }
});

test("an addresses file of an older version, without credits, leaves the Settings view whole", async () => {
  const own = makeFixtureCard();
  // As an older version wrote it: no credits, no core-page links, and one value of the wrong kind.
  const addresses = { issue_tracker: "https://issues.example", suggested_archive: 5, archive_donation: "", palette_collection: "", plugin_specification: "" };
  const app = await start({ settings: { addresses } });
  try {
    assert.equal(await app.connect(own.root), own.root);
    await app.goToView("Settings");
    await app.waitFor(async () => (await app.texts(".settings__info li")).length === 4 || null);
    assert.deepEqual(await app.texts(".settings__info li"), [
      "OpenFPGA Library",
      "Inter",
      "Press Start 2P",
      "three.js (the reflection map of the 3D handheld is our own, made procedurally at build time with it)",
    ]);
    assert.equal(await app.execute("return document.querySelector('.error') === null"), true);
    assert.equal(await checked(app, "Enable Fast Downloads"), false);
    const log = join(app.home, "data", IDENTIFIER, "logs", "Tessary.log");
    await app.waitFor(() => readFileSync(log, "utf8").includes("Config File addresses: `suggested_archive`: expected text, found a number, default used;") || null);
    assert.match(readFileSync(log, "utf8"), /`credits` is missing, default used/);
    assert.deepEqual(settingsOf(app.home).addresses, addresses, "the file stays as the user left it");
    await app.waitFor(async () => (await app.execute("return document.querySelector('.loader') === null")) || null, 20000);
    await app.execute("document.querySelector('.settings__info').scrollIntoView({ block: 'end' })");
    await app.screenshot("settings-partial-addresses-light");
  } finally {
    await app.stop();
    own.cleanup();
  }
});
