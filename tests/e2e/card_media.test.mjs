// The card's pictures and palettes in the real window: Screenshots, Save
// States with the camera's photos, Palettes with the live preview, and the
// Analogizer settings, on a fixture card; light and dark.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { cameraSav, coreIcon, paletteFile, saveStateFile, screenshotFile } from "./card_media_fixture.mjs";
import { listenHttps, makeFixtureCard, START_URL, start } from "./harness.mjs";
import { decodePng, encodeRgbPng } from "./png.mjs";

const CORE = "Spiritualized.GB";
const ANALOGIZER_CORE = "hvpatreon.NES_Analogizer";
const GREYS = [
  [224, 248, 208],
  [136, 192, 112],
  [52, 104, 86],
  [8, 24, 32],
];
const BLUE = { background: GREYS, obj0: GREYS, obj1: GREYS, window: GREYS, off: [255, 255, 255] };

function fixtureFiles() {
  const shot = (game, platform, band) =>
    screenshotFile({ author: "Spiritualized", core: "GB", game, platform }, [[15, 56, 15], [155, 188, 15]], band);
  return {
    [`Cores/${CORE}/core.json`]: JSON.stringify({ core: { metadata: { platform_ids: ["gb"], shortname: "GB", author: "Spiritualized" } } }),
    [`Cores/${CORE}/video.json`]: JSON.stringify({ video: { magic: "APF_VER_1", scaler_modes: [{ width: 160, height: 144, aspect_w: 10, aspect_h: 9 }] } }),
    [`Cores/${CORE}/icon.bin`]: coreIcon(),
    [`Cores/${CORE}/data.json`]: JSON.stringify({ data: { data_slots: [{ filename: "crtcfg.bin" }] } }),
    [`Cores/${ANALOGIZER_CORE}/core.json`]: JSON.stringify({ core: { metadata: { platform_ids: ["nes", "hvpatreon"], shortname: "NES" } } }),
    [`Cores/${ANALOGIZER_CORE}/data.json`]: JSON.stringify({ data: { data_slots: [{ filename: "rom.nes" }, { filename: "crtcfg.bin" }] } }),
    "Memories/Screenshots/20240101_101010_Tetris.png": shot("Tetris.gb", "Game Boy", 0),
    "Memories/Screenshots/20240215_120000_Zelda.png": shot("Zelda DX.gbc", "Game Boy Color", 1),
    "Memories/Screenshots/20240301_090000_Kirby.png": shot("Kirby.gb", "Game Boy", 2),
    [`Memories/Save States/${CORE}/20240131_235959_Tetris.sta`]: saveStateFile({ author: "Spiritualized", core: "GB", game: "Tetris.gb" }, (x, y) => [x * 2, y * 2, 120]),
    [`Memories/Save States/${CORE}/20240202_080000_Kirby.sta`]: saveStateFile({ author: "Spiritualized", core: "GB", game: "Kirby.gb" }, (x, y) => [240, x * 2, y * 2]),
    "Memories/Save States/20240201_101010_Camera.sta": saveStateFile({ native: true, game: "Game Boy Camera" }, (x, y) => [(x + y) % 2 ? 40 : 200, 180, 90]),
    "Memories/Save States/20240201_101010_Camera.sav": cameraSav(),
    "Assets/gb/common/Palettes/Blue.pal": paletteFile(BLUE),
    "Assets/gb/common/Palettes/Seasons/Autumn.pal": paletteFile({ ...BLUE, background: [[255, 230, 180], [230, 140, 60], [150, 60, 30], [40, 20, 10]] }),
  };
}

// The downloadable palette collection: a repository whose latest release
// carries a zip of palettes, on a loopback https server. `zipStatus` set to anything but 200 fails the download.
const FOREST = paletteFile({ ...BLUE, background: [[200, 240, 200], [120, 180, 100], [40, 100, 60], [10, 30, 20]] });
const SUNSET = paletteFile({ ...BLUE, obj0: [[255, 220, 120], [240, 140, 60], [180, 60, 40], [60, 10, 30]] });
const COLLECTION = zipSync({
  "Assets/gb/common/Palettes/Nature/Forest.pal": FOREST,
  "Assets/gb/common/Palettes/Nature/._Forest.pal": new Uint8Array(4096),
  "Assets/gb/common/Palettes/Sunset.pal": SUNSET,
  "README.md": new TextEncoder().encode("Palettes for everyone"),
});
const REPO = "collector/palettes";

async function startCollectionServer() {
  const collection = { requests: [], zipStatus: 200 };
  const hosted = await listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    collection.requests.push(path);
    if (path === `/repos/${REPO}/releases/latest`) {
      response.setHeader("content-type", "application/json");
      return response.end(JSON.stringify({
        tag_name: "v2",
        assets: [
          { name: "notes.txt", browser_download_url: `${collection.base}/download/notes.txt` },
          { name: "palettes.zip", browser_download_url: `${collection.base}/download/palettes.zip` },
        ],
      }));
    }
    if (path === "/download/palettes.zip") {
      response.statusCode = collection.zipStatus;
      return response.end(collection.zipStatus === 200 ? COLLECTION : "busy");
    }
    response.statusCode = 404;
    response.end();
  });
  collection.base = hosted.url;
  collection.close = hosted.close;
  return collection;
}

// The application as it is started to reach the collection.
const withCollection = (collection, env = {}) => ({
  hosts: { code_hosting: collection.base, code_hosting_api: collection.base, release_assets: collection.base },
  settings: {
    addresses: { issue_tracker: "", suggested_archive: "", archive_donation: "", palette_collection: REPO, plugin_specification: "", credits: [] },
  },
  env,
});

let app;
let card;
let collection;

const waitForCount = (css, count) =>
  app.waitFor(async () => (await app.execute("return document.querySelectorAll(arguments[0]).length", [css])) === count);
const textOf = (css) => app.execute("return document.querySelector(arguments[0])?.innerText ?? null", [css]);
const key = (name) => app.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true }))", [name]);
// A section that no view shows yet, alone on a page of the automated window,
// on the card that is open.
const openSection = async (session, name) => {
  await session.call("POST", "/url", { url: `${START_URL}#section=${encodeURIComponent(name)}` });
  await session.reload();
  await session.openCard(card.root);
};
// Sets a React-controlled input as typing would.
const setInput = (css, value) =>
  app.execute(
    `const input = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [css, value],
  );

before(async () => {
  collection = await startCollectionServer();
  card = makeFixtureCard(fixtureFiles());
  app = await start();
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  assert.equal(await app.connect(card.root), card.root);
  // The homebrew game of the emulator's tests, for the palette preview.
  writeFileSync(join(card.root, "Assets/gb/common/homebrew.gb"), Buffer.from(await app.hook("homebrewRom")));
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  collection?.close();
});

test("the screenshots are listed newest first with their game and platform", async () => {
  await app.goToView("Screenshots");
  await waitForCount(".screenshots__item img", 3);
  assert.deepEqual(await app.texts(".screenshots__game"), ["Kirby.gb", "Zelda DX.gbc", "Tetris.gb"]);
  assert.deepEqual(await app.texts(".screenshots__platform"), ["Game Boy", "Game Boy Color", "Game Boy"]);
  await app.screenshot("screenshots-light");
});

test("a screenshot opens upscaled to its core's aspect, steps round with the arrow keys, and shows no Share here", async () => {
  await app.click('.screenshots__item[data-file="20240215_120000_Zelda.png"]');
  await app.waitForSelector('.screenshot-info__image[data-width="1600"][data-height="1440"]');
  assert.match(await app.text(".screenshot-info__game"), /Zelda DX\.gbc \(1600px x 1440px\)/);
  assert.equal(await app.execute("return document.querySelector('.screenshot-info__share') === null"), true);
  await app.waitForSelector(".screenshot-info .core-tag__name");
  assert.deepEqual(await app.texts(".screenshot-info .core-tag__name"), ["GB"]);
  await app.screenshot("screenshot-detail-light");

  await key("ArrowRight");
  await app.waitFor(async () => (await textOf(".screenshot-info__file")) === "20240101_101010_Tetris.png");
  await key("ArrowRight");
  await app.waitFor(async () => (await textOf(".screenshot-info__file")) === "20240301_090000_Kirby.png");

  await app.click(".screenshot-info .controls__checkbox");
  await app.waitForSelector('.screenshot-info__image[data-mode="raw"][data-width="160"]');
  assert.match(await app.text(".screenshot-info__game"), /\(160px x 144px\)/);
  await app.click(".screenshot-info .controls__checkbox");
  await app.click(".controls__button--back");
  await waitForCount(".screenshots__item img", 3);
});

test("selecting, switching selection off and on, and deleting exactly the selected screenshots", async () => {
  await app.click(".screenshots .controls__checkbox");
  await app.click('.screenshots__item[data-file="20240301_090000_Kirby.png"]');
  await app.click('.screenshots__item[data-file="20240101_101010_Tetris.png"]');
  assert.equal(await app.text(".screenshots__delete"), "Delete Selected (2)");
  await app.screenshot("screenshots-selecting-light");
  await app.click(".screenshots .controls__checkbox");
  await app.click(".screenshots .controls__checkbox");
  assert.equal(await app.text(".screenshots__delete"), "Delete Selected (0)");
  await app.click('.screenshots__item[data-file="20240301_090000_Kirby.png"]');
  await app.click(".screenshots__delete");
  await waitForCount(".screenshots__item img", 2);
  const folder = join(card.root, "Memories/Screenshots");
  assert.equal(existsSync(join(folder, "20240301_090000_Kirby.png")), false);
  assert.equal(existsSync(join(folder, "20240101_101010_Tetris.png")), true);
  assert.equal(existsSync(join(folder, "20240215_120000_Zelda.png")), true);
});

test("a click that comes right after selection is switched acts in the new mode", async () => {
  // The click follows before the page's next task, as a quick user's does on a busy machine.
  const switchThenClick = (file) =>
    app.execute(
      `document.querySelector(".screenshots .controls__checkbox-input").click();
       Promise.resolve().then(() => document.querySelector(arguments[0]).click());`,
      [`.screenshots__item[data-file="${file}"]`],
    );
  await switchThenClick("20240101_101010_Tetris.png");
  await app.waitFor(async () => (await textOf(".screenshot-info__file")) === "20240101_101010_Tetris.png");
  await app.click(".controls__button--back");
  await waitForCount(".screenshots__item img", 2);
  await switchThenClick("20240101_101010_Tetris.png");
  await app.waitFor(async () => (await textOf(".screenshots__delete")) === "Delete Selected (1)");
  assert.equal(await app.execute("return document.querySelector('.screenshot-info') === null"), true);
  await app.click(".screenshots .controls__checkbox");
  await app.click(".screenshots .controls__checkbox");
  assert.equal(await app.text(".screenshots__delete"), "Delete Selected (0)");
});

test("a large screenshot is upscaled only as far as a canvas holds it, and says so; one shorter than its metadata block shows none", async () => {
  const folder = join(card.root, "Memories/Screenshots");
  const big = "20240401_000000_Big.png";
  const tiny = "20240402_000000_Tiny.png";
  writeFileSync(join(folder, big), screenshotFile({ author: "Spiritualized", core: "GB", game: "Big.gb", platform: "Game Boy" }, [[15, 56, 15], [155, 188, 15]], 3, [1280, 960]));
  // A whole picture of 8 x 8 in far fewer than 528 bytes: no block to read.
  writeFileSync(join(folder, tiny), encodeRgbPng(8, 8, () => [200, 40, 40]));
  await waitForCount(".screenshots__item img", 4);
  assert.deepEqual(await app.texts(".screenshots__game"), [tiny, "Big.gb", "Zelda DX.gbc", "Tetris.gb"]);
  assert.deepEqual(await app.texts(".screenshots__platform"), ["", "Game Boy", "Game Boy Color", "Game Boy"]);

  // Out of the selection mode the test before left on, a click opens.
  await app.click(".screenshots .controls__checkbox");
  await app.click(`.screenshots__item[data-file="${big}"]`);
  await app.waitForSelector('.screenshot-info__image[data-width="3840"][data-height="2880"]', 60000);
  assert.match(await app.text(".screenshot-info__game"), /^Big\.gb \(3840px x 2880px\)$/);
  assert.equal(await app.text(".screenshot-info__capped"), "Upscaled 3× rather than 10×: a picture of more than 4,096 pixels a side takes too long to draw.");
  await app.executeAsync("const done = arguments[arguments.length - 1]; document.querySelector('.screenshot-info__image').decode().then(() => done(true), () => done(false));");
  await app.screenshot("screenshot-detail-capped-light");
  await key("ArrowLeft");
  await app.waitFor(async () => (await textOf(".screenshot-info__file")) === tiny);
  assert.equal(await app.execute("return document.querySelector('.screenshot-info__platform, .screenshot-info .core-tag')"), null);
  assert.match(await app.text(".screenshot-info__game"), /^\(80px x 80px\)$/);
  await app.click(".controls__button--back");
  rmSync(join(folder, big));
  rmSync(join(folder, tiny));
  await waitForCount(".screenshots__item img", 2);
});

test("the save states are grouped under their core and the cartridge, with date, time and the camera's photos", async () => {
  await app.goToView("Save States");
  await waitForCount(".save-states__item img", 3);
  assert.deepEqual(await app.texts(".save-states__count"), ["( 1 / 128 )", "( 2 / 128 )"]);
  assert.equal(await app.text('.save-states__group[data-group="Native"] .save-states__cartridge'), "Cartridge");
  assert.deepEqual(await app.texts(".save-states__game"), ["Game Boy Camera", "Tetris", "Kirby"]);
  const tetris = `.save-states__item[data-path="${CORE}/20240131_235959_Tetris.sta"]`;
  assert.equal(await app.text(`${tetris} .save-states__date`), "January 31, 2024");
  assert.match(await app.text(`${tetris} .save-states__time`), /^(11:59\sPM|23:59)$/);
  assert.equal(await app.execute("return document.querySelectorAll('.save-states__photos').length"), 1);
  await app.click(tetris);
  assert.equal(await app.text(".save-states__delete"), "Delete Selected (1)");
  await app.screenshot("save-states-light");
  await app.click(".save-states__clear");

  await app.execute("document.querySelector('.save-states__photos').click()");
  await waitForCount(".photo-export__grid .photo-export__photo", 30);
  await app.click(".photo-export__preset--gb");
  await app.click('.photo-export__thumb:nth-child(3)');
  await app.waitForSelector('.photo-export__large .photo-export__photo[data-index="2"]');
  await app.screenshot("photo-export-light");
  await app.click(".photo-export__close");
  await app.waitFor(() => app.execute("return document.querySelector('.photo-export') === null"));
});

test("the search hides a group whose states it hides all", async () => {
  await setInput(".save-states .controls__search-input", "camera");
  await app.waitFor(async () => (await app.texts(".save-states__game")).join() === "Game Boy Camera");
  assert.equal(await app.execute(`return getComputedStyle(document.querySelector('.save-states__group[data-group="${CORE}"]')).display`), "none");
  await setInput(".save-states .controls__search-input", "");
});

const paletteOnCard = (path) => join(card.root, "Assets/gb/common/Palettes", path);

test("palettes: listed with previews; new, duplicate, rename into a sub-folder and delete on the card", async () => {
  await app.goToView("Palettes");
  await waitForCount(".palettes__item canvas.palette-preview", 2);
  assert.deepEqual(await app.texts(".palettes__name"), ["Blue", "Seasons / Autumn"]);
  assert.equal(await app.execute("return document.querySelector('.palettes__town') === null"), true, "no collection is set");
  await app.screenshot("palettes-light");

  await app.click(".palettes__new");
  await app.waitFor(() => existsSync(paletteOnCard("a_new_palette.pal")));
  await app.click(".palettes__new");
  await app.waitFor(() => existsSync(paletteOnCard("a_new_palette_2.pal")));
  await waitForCount(".palettes__item", 4);

  await app.click('.palettes__item[data-path="/Blue.pal"] .palettes__duplicate');
  await app.waitFor(() => existsSync(paletteOnCard("Blue_copy.pal")));
  assert.deepEqual(readFileSync(paletteOnCard("Blue_copy.pal")), readFileSync(paletteOnCard("Blue.pal")));
  // Each click waits for the list to show the last change: a row that moves
  // under the pointer would take the click meant for another.
  await waitForCount(".palettes__item", 5);

  await app.click('.palettes__item[data-path="/a_new_palette_2.pal"] .palettes__rename-button');
  await app.waitForSelector(".palettes__rename-input");
  await setInput(".palettes__rename-input", "Mine/Green");
  await app.screenshot("palettes-rename-light");
  await app.click(".palettes__rename-confirm");
  await app.waitFor(() => existsSync(paletteOnCard("Mine/Green.pal")) && !existsSync(paletteOnCard("a_new_palette_2.pal")));
  await app.waitForSelector('.palettes__item[data-path="/Mine/Green.pal"]');
  await waitForCount(".palettes__item", 5);

  await app.click('.palettes__item[data-path="/Blue_copy.pal"] .palettes__delete');
  await app.waitFor(() => !existsSync(paletteOnCard("Blue_copy.pal")));
  await app.waitFor(async () => [...(await app.texts(".palettes__name"))].sort().join("|") === "Blue|Mine / Green|Seasons / Autumn|a_new_palette");
});

// A window screenshot taken without the harness's wait for animation frames:
// its asynchronous script is now and then answered with a result the driver
// cannot parse while the emulator's Worker draws.
async function shotWhileRunning(name, session = app) {
  // Two more frames of the emulator, so that the picture shows the latest state.
  const frames = () => session.execute("return Number(document.querySelector('.palette-editor__screen').dataset.frames)");
  const drawn = await frames();
  await session.waitFor(async () => (await frames()) >= drawn + 2);
  const png = Buffer.from(await session.call("GET", "/screenshot"), "base64");
  const dir = process.env.TESSARY_SCREENSHOTS ?? process.env.TESSARY_ARTIFACTS;
  if (dir) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `${name}.png`), png);
  }
  return png;
}

// The colour of the emulator's screen at a point of the game's picture,
// read from a screenshot of the window.
async function screenColour(name, x, y) {
  const rect = await app.execute(
    "const r = document.querySelector('.palette-editor__screen').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width }",
  );
  const border = 6;
  const scale = (rect.width - 2 * border) / 160;
  const image = decodePng(await shotWhileRunning(name));
  return image.pixel(Math.round(rect.left + border + (x + 0.5) * scale), Math.round(rect.top + border + (y + 0.5) * scale));
}

test("the editor runs a game from the card in the palette and follows a colour change live, then saves it", async () => {
  await app.click('.palettes__item[data-path="/Blue.pal"] .palettes__open');
  await app.waitForSelector(".palette-editor__game option");
  assert.equal(await app.text(".palette-editor__title"), "Blue");
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.palette-editor__game option')].map((o) => o.textContent)"), ["homebrew.gb"]);
  await app.waitFor(() => app.execute("return Number(document.querySelector('.palette-editor__screen')?.dataset.frames) > 5"), 20000);
  // (60, 60) shows the background, where the window and sprites are not.
  const before = await screenColour("palette-editor-light", 60, 60);
  // Painting on the CPU, WebKit may soften the edges of the scaled picture a
  // little; the palette's colours lie far further apart than that.
  assert.ok(GREYS.some((grey) => grey.every((value, i) => Math.abs(value - before[i]) <= 12)), `a colour of the palette: ${before}`);

  for (let shade = 0; shade < 4; shade++) await setInput(`.palette-editor__row[data-group="background"] .palette-editor__input:nth-child(${shade + 1}) input`, "#e0301e");
  await app.waitForSelector(".palette-editor__save");
  await app.waitFor(async () => (await screenColour("palette-editor-changed-light", 60, 60)).join() === "224,48,30", 5000);

  await app.click(".palette-editor__save");
  await app.waitFor(() => app.execute("return document.querySelector('.palette-editor__save') === null"));
  const saved = readFileSync(paletteOnCard("Blue.pal"));
  assert.deepEqual([...saved.subarray(0, 12)], [224, 48, 30, 224, 48, 30, 224, 48, 30, 224, 48, 30]);
  // The conversion follows the write, so it may end after the buttons went.
  await app.waitFor(() => existsSync(paletteOnCard("Blue.gbp")));
  await app.click(".controls__button--back");
  await app.waitForSelector(".palettes__list");
});

// Module scripts load only when served with a JavaScript MIME type; the
// entry page, served as HTML, must not.
test("the emulator's Worker is served by the app scheme as JavaScript", async () => {
  const assets = join(import.meta.dirname, "../../frontend/dist/assets");
  const name = readdirSync(assets).find((file) => /^worker-.*\.js$/.test(file));
  assert.ok(name, "the build has the emulator's Worker");
  const load = (path) =>
    app.executeAsync(
      `const done = arguments[arguments.length - 1];
       import(arguments[0]).then(() => done("loaded"), (error) => done(String(error)));`,
      [path],
    );
  assert.equal(await load(`/assets/${name}`), "loaded");
  assert.notEqual(await load("/index.html?as-module"), "loaded");
});

test("the Analogizer section writes the chosen video mode and controller", async () => {
  // A core of another author shows no section, even with a slot of that name.
  await openSection(app, `Analogizer/${CORE},${ANALOGIZER_CORE}`);
  await app.waitForSelector(".details__title");
  assert.deepEqual(await app.execute("return [...document.querySelectorAll('.details__title')].map((title) => title.closest('[data-core]').dataset.core)"), [ANALOGIZER_CORE]);
  await app.click(".details__title");
  await app.waitForSelector(".analogizer__choice--chosen");
  assert.deepEqual(await app.texts(".analogizer__choice--chosen"), ["Disable Analog Video", "None"]);
  await app.execute("[...document.querySelectorAll('.analogizer__choice')].find((b) => b.innerText === 'Y/C NTSC (SVideo, Composite video)').click()");
  const file = join(card.root, "Assets/hvpatreon/common/crtcfg.bin");
  await app.waitFor(() => existsSync(file) && readFileSync(file).equals(Buffer.from([0x90, 0x00, 0x00, 0x00])));
  await app.execute("[...document.querySelectorAll('.analogizer__choice')].find((b) => b.innerText === 'SNES').click()");
  await app.waitFor(() => readFileSync(file).equals(Buffer.from([0x90, 0x00, 0x30, 0x00])), 5000).catch(() => {
    assert.fail(`crtcfg.bin holds ${[...readFileSync(file)]}`);
  });
  await app.waitFor(async () => (await app.texts(".analogizer__choice--chosen")).join() === "Y/C NTSC (SVideo, Composite video),SNES");
  await app.screenshot("analogizer-light");
});

test("every view in the dark scheme", async () => {
  const dark = await start(withCollection(collection, { GTK_THEME: "Adwaita:dark" }));
  try {
    await dark.call("POST", "/window/rect", { width: 1280, height: 860 });
    assert.equal(await dark.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    assert.equal(await dark.connect(card.root), card.root);
    const show = async (view, ready, name, more, running = false) => {
      await dark.goToView(view);
      await dark.waitForSelector(ready);
      await more?.();
      if (running) await shotWhileRunning(name, dark);
      else await dark.screenshot(name);
    };
    await show("Screenshots", ".screenshots__item img", "screenshots-dark");
    await show("Screenshots", ".screenshots__item img", "screenshot-detail-dark", async () => {
      await dark.click(".screenshots__item");
      await dark.waitForSelector('.screenshot-info__image[data-width="1600"]');
    });
    await show("Save States", ".save-states__item img", "save-states-dark");
    await show("Save States", ".save-states__photos", "photo-export-dark", async () => {
      await dark.execute("document.querySelector('.save-states__photos').click()");
      await dark.waitFor(async () => (await dark.execute("return document.querySelectorAll('.photo-export__grid img').length")) === 30);
    });
    await dark.click(".photo-export__close");
    await show("Palettes", ".palettes__item canvas", "palettes-dark");
    await show("Palettes", ".palettes__town", "palette-town-dark", async () => {
      await dark.click(".palettes__town");
      await dark.click(".palette-town .details__title");
      await dark.waitFor(async () => (await dark.execute("return document.querySelectorAll('.palette-town__item canvas').length")) === 1);
    });
    await dark.click(".palette-town__close");
    await show("Palettes", ".palettes__item canvas", "palette-editor-dark", async () => {
      await dark.click('.palettes__item[data-path="/Seasons/Autumn.pal"] .palettes__open');
      await dark.waitFor(() => dark.execute("return Number(document.querySelector('.palette-editor__screen')?.dataset.frames) > 5"), 20000);
    }, true);
    await openSection(dark, `Analogizer/${ANALOGIZER_CORE}`);
    await dark.click(".details__title");
    await dark.waitForSelector(".analogizer__choice");
    await dark.screenshot("analogizer-dark");
  } finally {
    await dark.stop();
  }
});

test("Palette Town: a failed download says why and writes nothing; after Retry a palette installs into its sub-folder", async () => {
  const townCard = makeFixtureCard({ "Assets/gb/common/Palettes/Sunset.pal": SUNSET });
  const palettesFolder = join(townCard.root, "Assets/gb/common/Palettes");
  const town = await start(withCollection(collection));
  const earlier = collection.requests.length;
  collection.zipStatus = 503;
  try {
    await town.call("POST", "/window/rect", { width: 1280, height: 860 });
    assert.equal(await town.connect(townCard.root), townCard.root);
    await town.goToView("Palettes");
    await town.waitForSelector(".palettes__item canvas");
    await town.screenshot("palettes-collection-light");
    await town.click(".palettes__town");
    await town.waitForSelector(".palette-town .action-error");
    assert.equal(await town.text(".palette-town .action-error__text"), `${collection.base}/download/palettes.zip: answered 503`);
    assert.equal(await town.execute("return document.querySelectorAll('.palette-town .details').length"), 0);
    assert.deepEqual(readdirSync(palettesFolder, { recursive: true }), ["Sunset.pal"]);
    await town.screenshot("palette-town-error-light");

    collection.zipStatus = 200;
    await town.execute("[...document.querySelectorAll('.palette-town .action-error button')].find((b) => b.innerText === 'Retry').click()");
    await town.waitFor(async () => (await town.texts(".palette-town .details__title")).map((title) => title.trim()).join() === "Nature,Sunset.pal");
    assert.equal(await town.execute("return document.querySelector('.palette-town .action-error')"), null);
    assert.deepEqual(collection.requests.slice(earlier).filter((path) => path.endsWith(".zip")), ["/download/palettes.zip", "/download/palettes.zip"]);
    await town.execute("document.querySelectorAll('.palette-town .details__title').forEach((title) => title.click())");
    await town.waitFor(async () => (await town.execute("return document.querySelectorAll('.palette-town__item canvas').length")) === 2);
    const names = async (css) => (await town.texts(css)).map((name) => name.trim());
    assert.deepEqual(await names(".palette-town__name"), ["Forest", "Sunset"]);
    assert.deepEqual(await names(".palette-town__item--installed .palette-town__name"), ["Sunset"]);

    await town.click('.palette-town__item[data-path="Nature/Forest.pal"]');
    const forest = join(palettesFolder, "Nature/Forest.pal");
    await town.waitFor(() => existsSync(forest));
    assert.deepEqual(readFileSync(forest), FOREST);
    await town.waitForSelector('.palette-town__item--installed[data-path="Nature/Forest.pal"]');
    await town.waitFor(async () => (await town.execute("return [...document.querySelectorAll('.palette-town__item canvas')].filter((c) => c.offsetHeight > 0).length")) === 2);
    await town.screenshot("palette-town-light");
    await town.click(".palette-town__close");
    await town.waitFor(async () => (await town.texts(".palettes__name")).join("|") === "Nature / Forest|Sunset");
  } finally {
    await town.stop();
    townCard.cleanup();
  }
});
