// A core's settings in the real window, on a fixture card whose installed
// core has interact, input and video files and presets: the settings
// dialog writes the kept values, Reset All asks once, the display modes
// rewrite video.json and ask before a mode that needs the core's support,
// and the inputs dialog labels the handheld's buttons; light and dark.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, start } from "./harness.mjs";
import { coresFixtureFiles, startInventoryServer } from "./cores_fixture.mjs";

const CORE = "alpha.GB";

const variable = (id, name, type, more) => ({ name, id, type, enabled: true, address: `0x${(0x100 + id * 4).toString(16)}`, ...more });
const INTERACT = {
  interact: {
    magic: "APF_VER_1",
    variables: [
      variable(1, "Palette", "list", { persist: true, defaultval: 0, options: [{ value: 0, name: "Greyscale" }, { value: 1, name: "Green" }, { value: 2, name: "Amber" }] }),
      variable(2, "Frame blending", "check", { persist: true, defaultval: 0, value: 1 }),
      variable(3, "Volume", "slider_u32", { persist: true, defaultval: "0x0008", graphical: { min: 0, max: 16, adjust_small: 1, adjust_large: 4 } }),
      variable(4, "Region: Japan", "radio", { persist: true, group: "0x20", defaultval: 1 }),
      variable(5, "Region: USA", "radio", { persist: true, group: "0x20", defaultval: 0 }),
      variable(6, "Region: Europe", "radio", { persist: true, group: "0x20", defaultval: 0 }),
      variable(7, "Reset core", "action", { value: 1 }),
      variable(8, "Turbo", "check", { persist: false, defaultval: 0 }),
    ],
    messages: [],
  },
};
const ARCADE = { interact: { magic: "APF_VER_1", variables: [variable(1, "Cabinet", "check", { persist: true, defaultval: 0 })] } };

const mappings = (...pairs) => pairs.map(([key, name], id) => ({ id, name, key }));
const INPUT = {
  input: {
    magic: "APF_VER_1",
    controllers: [
      { type: "default", mappings: mappings(["pad_btn_a", "Jump"], ["pad_btn_b", "Run"], ["pad_btn_select", "Select"], ["pad_btn_start", "Pause"], ["pad_trig_l", "Rewind"]) },
    ],
  },
};
const SWAPPED = { input: { controllers: [{ type: "default", mappings: mappings(["pad_btn_a", "Run"], ["pad_btn_b", "Jump"]) }] } };

const SCALER = { width: 160, height: 144, aspect_w: 10, aspect_h: 9, rotation: 0, mirror: 0 };
// Written as the core's author did, with four-space indentation and no list first.
const VIDEO_TEXT = JSON.stringify({ video: { magic: "APF_VER_1", display_modes: [{ id: "0x20" }, { id: "0x21" }], scaler_modes: [SCALER] } }, null, 4);
const PERSIST_PATH = `Settings/${CORE}/Interact/_core/interact_persist.json`;
const PERSIST_TEXT = JSON.stringify({ written_by: "device", interact_persist: { magic: "APF_VER_1", variables: [{ id: 1, type: "list", val: 2 }] } });

const cardFiles = () => ({
  ...coresFixtureFiles(),
  [`Cores/${CORE}/interact.json`]: JSON.stringify(INTERACT),
  [`Cores/${CORE}/input.json`]: JSON.stringify(INPUT),
  [`Cores/${CORE}/video.json`]: VIDEO_TEXT,
  [`Presets/${CORE}/Interact/Arcade.json`]: JSON.stringify(ARCADE),
  [`Presets/${CORE}/Input/Swapped.json`]: JSON.stringify(SWAPPED),
  [PERSIST_PATH]: PERSIST_TEXT,
});

let servers;
let card;
let app;
let answers;

// Queues the answers of the next native message boxes.
const answerDialogs = (...buttons) => writeFileSync(answers, JSON.stringify(buttons.map((button) => ({ button }))));
const cardText = (path) => (existsSync(join(card.root, path)) ? readFileSync(join(card.root, path), "utf8") : null);
const pretty = (value) => JSON.stringify(value, null, 2);

before(async () => {
  servers = await startInventoryServer();
  card = makeFixtureCard(cardFiles());
  answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, "[]");
  app = await start({ hosts: { inventory: servers.url }, env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers } });
  await app.call("POST", "/window/rect", { width: 1280, height: 900 });
  assert.equal(await app.connect(card.root), card.root);
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  servers?.close();
});

async function openCorePage(session) {
  await session.goToView("Cores");
  await session.waitFor(() => session.execute(`window.scrollTo(0, 0); return !!document.querySelector('.core-item[data-core="${CORE}"]')`), 30000);
  await session.click(`.core-item[data-core="${CORE}"]`);
  await session.waitForSelector(`[data-core-page="${CORE}"] .core-page__settings`, 20000);
  // The facts' downloads row goes once the releases are read, moving the buttons below it.
  await session.waitFor(() => session.execute("return !document.querySelector('[data-core-page] .core-facts .progress-loader')"), 20000);
}

// Sets a select's or a slider's value as the user's choice would, with the events the page listens to.
const setValue = (session, css, value) =>
  session.execute(
    `const element = document.querySelector(arguments[0]);
     const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, arguments[1]);
     element.dispatchEvent(new Event("input", { bubbles: true }));
     element.dispatchEvent(new Event("change", { bubbles: true }));`,
    [css, String(value)],
  );

const row = (id) => `.core-settings__row[data-variable="${id}"]`;

async function waitForCardText(path, expected, what) {
  await app.waitFor(() => cardText(path) === expected, 5000).catch(() => assert.equal(cardText(path), expected, what));
}

async function openDisplayModes(session) {
  await session.execute(
    "[...document.querySelectorAll('.details__title')].find((title) => title.innerText.trim() === 'Display Modes').click()",
  );
  await session.waitForSelector(".display-modes__bubble");
  await session.execute("document.querySelector('.display-modes').scrollIntoView({ block: 'center' })");
}

const pressedModes = (session) => session.texts(".display-modes__bubble--on");

test("the settings dialog shows every variable and writes the kept values to the card", async () => {
  await openCorePage(app);
  await app.click(".core-page__settings");
  // The first read of the card can still be answered while the rows show.
  const names = INTERACT.interact.variables.map(({ name }) => name);
  await app.waitFor(async () => (await app.texts(".core-settings__name")).join() === names.join()).catch(async () =>
    assert.deepEqual(await app.texts(".core-settings__name"), names),
  );
  // The card's value, else the default; the core's own choice among its presets.
  assert.equal(await app.execute(`return document.querySelector('${row(1)} select').selectedOptions[0].text`), "Amber");
  assert.equal(await app.text(`${row(3)} .core-settings__slider-value`), "8");
  assert.equal(await app.execute(`return document.querySelector('${row(4)} input').checked`), true);
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.core-preset-select option')].map((o) => o.text)"), ["Core", "Arcade"]);
  assert.equal(await app.execute(`return document.querySelector('${row(8)} input').disabled`), true);
  assert.equal(await app.text(`${row(8)} .core-settings__persist`), "Not saved");
  assert.equal(await app.text(`${row(7)} .core-settings__control`), "—");
  await app.screenshot("core-settings-light");

  // On a busy page every change is written, the slider's release too.
  const speedUp = await app.slowDown();
  await setValue(app, `${row(1)} select`, 1);
  await app.click(`${row(2)} input`);
  await setValue(app, `${row(3)} input`, 12);
  await app.click(`${row(5)} input`);
  const values = [
    { id: 1, type: "list", val: 1 },
    { id: 2, type: "check", val: 1 },
    { id: 3, type: "slider_u32", val: "0x000c" },
    { id: 5, type: "radio", val: 1 },
    { id: 4, type: "radio", val: 0 },
  ];
  await waitForCardText(PERSIST_PATH, pretty({ written_by: "device", interact_persist: { magic: "APF_VER_1", variables: values } }), "the kept values");
  await speedUp();
  assert.equal(await app.execute(`return document.querySelector('${row(4)} input').checked`), false);
  assert.equal(await app.text(`${row(3)} .core-settings__slider-value`), "12");
});

test("Reset All asks once; Cancel keeps the values, OK empties them", async () => {
  const before = cardText(PERSIST_PATH);
  answerDialogs("Cancel");
  await app.click(".core-settings__reset");
  await app.waitFor(() => readFileSync(answers, "utf8") === "[]");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(cardText(PERSIST_PATH), before);

  answerDialogs("Ok");
  await app.click(".core-settings__reset");
  await waitForCardText(PERSIST_PATH, pretty({ written_by: "device", interact_persist: { magic: "APF_VER_1", variables: [] } }), "the reset file");
  assert.equal(readFileSync(answers, "utf8"), "[]");
  await app.waitFor(() => app.execute(`return document.querySelector('${row(1)} select').selectedOptions[0].text === "Greyscale"`));
});

test("a preset keeps its values in a file of its own", async () => {
  await setValue(app, ".core-preset-select", "/Arcade.json");
  await app.waitFor(async () => (await app.texts(".core-settings__name")).join() === "Cabinet");
  await app.click(`${row(1)} input`);
  const path = `Settings/${CORE}/Interact/Arcade.json`;
  await waitForCardText(path, pretty({ interact_persist: { magic: "APF_VER_1", variables: [{ id: 1, type: "check", val: 1 }] } }), "the preset's values");
  await app.click(".core-settings__close");
  await app.waitFor(async () => !(await app.execute("return !!document.querySelector('.core-settings')")));
});

test("display modes: Cancel on the warning changes nothing, a change rewrites video.json", async () => {
  const path = `Cores/${CORE}/video.json`;
  await openDisplayModes(app);
  assert.deepEqual(await pressedModes(app), ["Grayscale LCD", "Original GB DMG"]);
  await app.screenshot("core-display-modes-light");

  answerDialogs("Cancel");
  await app.click('.display-modes__bubble[data-mode="original_gbp"]');
  await app.waitFor(() => readFileSync(answers, "utf8") === "[]");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(cardText(path), VIDEO_TEXT);
  assert.deepEqual(await pressedModes(app), ["Grayscale LCD", "Original GB DMG"]);

  // Turning one off does not ask.
  await app.click('.display-modes__bubble[data-mode="grayscale_lcd"]');
  const without = pretty({ video: { magic: "APF_VER_1", display_modes: [{ id: "0x21" }], scaler_modes: [SCALER] } });
  await waitForCardText(path, without, "video.json without Grayscale LCD");
  answerDialogs("Ok");
  await app.click('.display-modes__bubble[data-mode="original_gbp"]');
  await app.waitFor(async () => (await pressedModes(app)).includes("Original GBP"));
  await app.click('.display-modes__bubble[data-mode="vacuum_fluorescent"]');
  const ids = ["0x21", "0x22", "0xe1"].map((id) => ({ id }));
  await waitForCardText(path, pretty({ video: { magic: "APF_VER_1", display_modes: ids, scaler_modes: [SCALER] } }), "video.json with two more");
  assert.deepEqual(await pressedModes(app), ["Original GB DMG", "Original GBP", "Vacuum Fluorescent"]);
});

async function showInputs(session) {
  await session.click(".core-page__inputs");
  await session.waitForSelector(".core-inputs canvas", 20000);
  // Labels show once the model's first frame has placed them.
  await session.waitFor(async () => (await session.texts(".core-inputs__label")).join() === "Jump,Run,Select,Pause,Rewind", 30000);
  // The model and its screen take a moment to draw in software.
  await new Promise((r) => setTimeout(r, 2500));
}

test("the inputs dialog labels the default controller's buttons on the handheld", async () => {
  await showInputs(app);
  // Dark labels on a white body, light ones on any other.
  const { colour } = JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8"));
  const tone = await app.execute("return getComputedStyle(document.querySelector('.core-inputs__label')).backgroundColor");
  assert.equal(tone, colour === "white" ? "rgb(0, 0, 0)" : "rgb(255, 255, 255)");
  await app.screenshot("core-inputs-light");
  await setValue(app, ".core-inputs .core-preset-select", "/Swapped.json");
  await app.waitFor(async () => (await app.texts(".core-inputs__label")).join() === "Run,Jump");
  await app.click(".core-inputs__close");
  await app.waitFor(async () => !(await app.execute("return !!document.querySelector('.core-inputs')")));
});

test("the dialogs and the section in the dark scheme", async () => {
  const dark = await start({ hosts: { inventory: servers.url }, env: { GTK_THEME: "Adwaita:dark" } });
  try {
    await dark.call("POST", "/window/rect", { width: 1280, height: 900 });
    assert.equal(await dark.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    assert.equal(await dark.connect(card.root), card.root);
    await openCorePage(dark);
    await dark.click(".core-page__settings");
    await dark.waitFor(async () => (await dark.texts(`${row(3)} .core-settings__slider-value`))[0] === "8");
    await new Promise((r) => setTimeout(r, 300));
    await dark.screenshot("core-settings-dark");
    await dark.click(".core-settings__close");
    await showInputs(dark);
    await dark.screenshot("core-inputs-dark");
    await dark.click(".core-inputs__close");
    await openDisplayModes(dark);
    await dark.screenshot("core-display-modes-dark");
  } finally {
    await dark.stop();
  }
});
