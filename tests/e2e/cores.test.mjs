// The Cores and Games views in the real window, against a loopback inventory
// of about 300 cores with images and a fixture card with a dozen installed
// cores: the lists, search, filters, sorting, hiding, uninstalling, the
// install exchange, the games of each core, Clean Files, the instance
// packager and the MROM dialog.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, start } from "./harness.mjs";
import { encodeRgbPng } from "./png.mjs";

const CATEGORIES = ["Handheld", "Console", "Arcade", "Computer"];
const PLATFORMS = [
  ["gb", "Game Boy", "Nintendo", 1989, "Handheld"],
  ["gbc", "Game Boy Color", "Nintendo", 1998, "Handheld"],
  ["nes", "NES", "Nintendo", 1983, "Console"],
  ["snes", "Super NES", "Nintendo", 1990, "Console"],
  ["genesis", "Mega Drive", "Sega", 1988, "Console"],
  ["pce", "PC Engine", "NEC", 1987, "Console"],
  ["lynx", "Lynx", "Atari", 1989, "Handheld"],
  ["arcade", "Arcade", "Various", 1980, "Arcade"],
  ["psx", "PlayStation", "Sony", 1994, "Console"],
  ["c64", "Commodore 64", "Commodore", 1982, "Computer"],
];

// Installed: [id, version on the card, inventory version or null, platform].
const INSTALLED = [
  ["alpha.GB", "1.0", "1.1", "gb"],
  ["alpha.GBC", "2.0", "2.0-rc", "gbc"],
  ["beta.NES", "1.0", "1.0", "nes"],
  ["beta.SNES", "1.0", "1.0", "snes"],
  ["delta.Genesis", "0.9", "0.9", "genesis"],
  ["eps.PCE", "1.2", "1.2", "pce"],
  ["eps.Lynx", "1.0", "1.0", "lynx"],
  ["eps.PSX", "0.5", "0.5", "psx"],
  ["local.Homebrew", "0.1", null, "c64"],
  ["theta.Arcade_Analogizer", "3.0", "3.0", "arcade"],
  ["VKT.MROM", "1.0", "1.0", "gb"],
  ["zeta.C64", "1.0", "1.0", "c64"],
];
const GENERATED = 290;

const dateOf = (i) => new Date(Date.UTC(2022, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);

function inventoryCores(base) {
  const release = (id, version, platform, date, previous) => ({
    download_url: `${base}/zips/${id}.zip`,
    core: { metadata: { version, date_release: date, platform_ids: [platform] } },
    updaters: previous ? { previous } : null,
  });
  const cores = [];
  for (const [id, , version, platform] of INSTALLED) {
    if (version) cores.push({ id, repository: { platform: "github", owner: id.split(".")[0], name: id }, releases: [release(id, version, platform, dateOf(cores.length * 3))] });
  }
  cores.push({ id: "gamma.SNES2", repository: { owner: "gamma" }, releases: [release("gamma.SNES2", "2.0", "snes", dateOf(900), ["beta.SNES"])] });
  cores.push({ id: "empty.Core", releases: [] });
  for (let i = 0; i < GENERATED; i++) {
    const [platform] = PLATFORMS[i % PLATFORMS.length];
    const id = `author${i % 23}.Core${String(i).padStart(3, "0")}`;
    cores.push({ id, repository: { owner: `author${i % 23}` }, releases: [release(id, `1.${i % 7}.0`, platform, dateOf(i))] });
  }
  return cores;
}

const hue = (text) => [...text].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7);
function picture(text, width, height) {
  const h = hue(text) / 60;
  const [r, g, b] = [h, h + 2, h + 4].map((x) => Math.round(120 + 100 * Math.cos((x * Math.PI) / 3)));
  return encodeRgbPng(width, height, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? [r, g, b] : [r * 0.8, g * 0.8, b * 0.8].map(Math.round));
}

function startServers() {
  const requests = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    requests.push(path);
    response.setHeader("access-control-allow-origin", "*");
    const base = `http://127.0.0.1:${server.address().port}`;
    const json = (value) => {
      response.setHeader("content-type", "application/json");
      response.end(JSON.stringify(value));
    };
    if (path === "/analogue-pocket/api/v3/cores.json") return json({ data: inventoryCores(base) });
    if (path === "/analogue-pocket/api/v3/platforms.json") return json({ data: PLATFORMS.map(([id, , , , category]) => ({ id, category })) });
    if (path === "/openfpga-ai-check/ai_report.json") return json({ "beta.NES": { overall_score: 0.7, results: {} }, "author3.Core003": { overall_score: 0.4, results: {} } });
    const image = path.match(/^\/analogue-pocket\/assets\/images\/(platforms|authors)\/(.+)\.png$/);
    if (image) {
      response.setHeader("content-type", "image/png");
      return response.end(image[1] === "platforms" ? picture(image[2], 104, 33) : picture(image[2], 24, 24));
    }
    // Core zips are asked for, but no answer is given to the question that follows.
    response.statusCode = 404;
    response.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() })),
  );
}

// A grey-scale device image: two bytes a pixel, column by column from the right.
function deviceImage(width, height, seed) {
  const out = Buffer.alloc(2 * width * height);
  let index = 0;
  for (let x = width - 1; x >= 0; x--)
    for (let y = 0; y < height; y++, index += 2) {
      // A soft gradient with a darker band across it, as banners often have.
      const band = Math.abs(y - height / 2) < height / 6 + seed;
      out[index] = Math.round((band ? 150 : 30) + (60 * x) / width);
    }
  return out;
}

const PSX_DESCRIPTION = JSON.stringify({
  output: "Assets/psx/eps.PSX",
  platform_id: "psx",
  data_slots: [
    { id: 100, filename: "*.cue", sort: "single", required: true, as_filename: true },
    { id: 101, filename: "*.bin", sort: "ascending", required: false },
  ],
  slot_limit: { count: 2, message: "Too many tracks" },
});

function fixtureCard() {
  const files = {};
  PLATFORMS.forEach(([id, name, manufacturer, year, category], i) => {
    files[`Platforms/${id}.json`] = JSON.stringify({ platform: { category, name, manufacturer, year } });
    files[`Platforms/_images/${id}.bin`] = deviceImage(521, 165, i);
  });
  INSTALLED.forEach(([id, version, , platform], i) => {
    const [author, name] = id.split(".");
    files[`Cores/${id}/core.json`] = JSON.stringify({
      core: { metadata: { platform_ids: [platform], shortname: name.replace("_Analogizer", ""), author, version, description: `The ${name} core` } },
    });
    const slots = [
      { name: "BIOS", required: true, filename: `${platform}_bios.bin`, parameters: "0x0" },
      { name: "Slot A", extensions: platform === "psx" ? ["cue"] : [platform], parameters: i % 2 ? "0x0" : undefined },
    ];
    files[`Cores/${id}/data.json`] = JSON.stringify({ data: { data_slots: id === "zeta.C64" ? [] : slots } });
    files[`Cores/${id}/icon.bin`] = deviceImage(36, 36, i);
  });
  files["Cores/eps.PSX/instance-packager.json"] = PSX_DESCRIPTION;
  for (const game of ["Tetris.gb", "Zelda.gb", "Mario.gb"]) files[`Assets/gb/common/${game}`] = "game";
  files["Assets/gb/common/gb_bios.bin"] = "bios";
  files["Assets/gb/common/._Tetris.gb"] = "junk";
  files["Assets/nes/common/.DS_Store"] = "junk";
  files["Assets/psx/common/Game/Game.cue"] = "cue";
  files["Assets/psx/common/Game/Game.bin"] = "bin";
  files["Assets/psx/common/Big/Big.cue"] = "cue";
  for (const n of [1, 2, 3]) files[`Assets/psx/common/Big/${n}.bin`] = "bin";
  files["Assets/mrom/common/CGB/GAME.GBC"] = "rom";
  files["Assets/mrom/common/CGB/GAME.SAV"] = "save";
  return makeFixtureCard(files);
}

let servers;
let card;
let app;
let answers;

// Queues the answers of the next native message boxes.
const answerDialogs = (...buttons) => writeFileSync(answers, JSON.stringify(buttons.map((button) => ({ button }))));

before(async () => {
  servers = await startServers();
  card = fixtureCard();
  answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, "[]");
  app = await start({ hosts: { inventory: servers.url }, env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers } });
  assert.equal(await app.connect(card.root), card.root);
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  servers?.close();
});

const shownCores = (session, list) =>
  session.execute(`return [...document.querySelectorAll('[data-list="${list}"] .core-item[data-core]')].map((e) => e.dataset.core)`);
const headings = (session) => session.texts(".cores__heading");
// The available list draws only the rows near the screen; it says how many it shows.
// Scrolls down until the available list has drawn the core's row.
async function revealCore(session, id) {
  await session.execute("window.scrollTo(0, 0)");
  await session.waitFor(async () => {
    if ((await shownCores(session, "available")).includes(id)) return true;
    // Back to the top from the end; the rows follow the scroll a moment later.
    await session.execute(
      "if (window.scrollY + innerHeight >= document.documentElement.scrollHeight - 2) window.scrollTo(0, 0); else window.scrollBy(0, 300)",
    );
    await new Promise((r) => setTimeout(r, 150));
    return false;
  }, 20000);
  await session.execute(`document.querySelector('.core-item[data-core="${id}"]').scrollIntoView({ block: "center" })`);
}

const availableCount = (session) => session.execute(`return Number(document.querySelector('[data-list="available"]').dataset.shown)`);

// Clearing through the page, as a user's deletion would: the driver's own clear sends no input event.
async function typeSearch(session, text) {
  await session.execute(
    `const input = document.querySelector(".controls__search-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  if (text) await session.call("POST", `/element/${await session.find(".controls__search-input")}/value`, { text });
}

async function openCoresView(session) {
  await session.goToView("Cores");
  await session.waitForSelector('[data-list="available"] .cores__heading', 30000);
}

test("the Cores view lists the installed cores and the inventory's others, each with its count", async () => {
  await openCoresView(app);
  const available = GENERATED + 1;
  assert.deepEqual(await headings(app), [`Installed (${INSTALLED.length})`, `Available (${available})`]);
  await app.waitFor(async () => (await shownCores(app, "installed")).length === INSTALLED.length, 20000);
  // By core name, then author.
  assert.deepEqual((await shownCores(app, "installed")).slice(0, 4), ["theta.Arcade_Analogizer", "zeta.C64", "alpha.GB", "alpha.GBC"]);
  await app.waitForSelector('.core-item[data-core="alpha.GB"] .core-item__update');
  assert.equal(await app.text('.core-item[data-core="alpha.GB"] .core-item__update'), "↑1.1");
  assert.equal(await app.execute(`return document.querySelector('.core-item[data-core="alpha.GB"] .core-item__update').title`), "Update 1.1 available");
  // 2.0-rc holds 2.0: no update marker.
  assert.equal(await app.execute(`return document.querySelector('.core-item[data-core="alpha.GBC"] .core-item__update')`), null);
  await app.waitForSelector('.core-item[data-core="beta.SNES"] .core-item__replaced');
  assert.equal(await app.execute(`return document.querySelector('.core-item[data-core="beta.SNES"] .core-item__replaced').title`), "Replacement core gamma.SNES2 available");
  assert.equal(await app.text('.core-item[data-core="theta.Arcade_Analogizer"] .core-item__badge--analogizer'), "Analogizer");
  await app.waitForSelector('.core-item[data-core="beta.NES"] .core-item__badge--ai');
  assert.equal(await app.execute(`return document.querySelector('[data-list="available"] .core-item[data-core="empty.Core"]')`), null);
  assert.match(await app.text(".cores__tip"), /dragging the \.zip into this window/);
  await app.screenshot("cores-light");
});

test("search narrows both lists and leaves the headings and counts", async () => {
  await typeSearch(app, "super nes");
  await app.waitFor(async () => (await shownCores(app, "installed")).join() === "beta.SNES", 10000);
  // One edit in seven letters still passes: Core017 does, Core150 does not.
  await typeSearch(app, "core007");
  await app.waitFor(async () => (await availableCount(app)) < 40, 10000);
  // The end of the list, once it has its height.
  await app.waitFor(async () => {
    await app.execute("window.scrollTo(0, document.documentElement.scrollHeight)");
    return (await shownCores(app, "available")).includes("author7.Core007");
  }, 10000);
  const found = await shownCores(app, "available");
  assert.ok(found.includes("author17.Core017") && !found.includes("author12.Core150"), found.join());
  await app.execute("window.scrollTo(0, 0)");
  assert.deepEqual(await shownCores(app, "installed"), []);
  await typeSearch(app, "qqqqqqqq");
  await app.waitFor(async () => (await availableCount(app)) === 0, 10000);
  assert.deepEqual(await shownCores(app, "available"), []);
  assert.deepEqual(await headings(app), [`Installed (${INSTALLED.length})`, `Available (${GENERATED + 1})`]);
  await app.screenshot("cores-search-nothing-light");
  await typeSearch(app, "");
});

test("Updatable, the category and the last-update order filter and sort", async () => {
  await app.click(".controls__checkbox");
  await app.waitFor(async () => (await shownCores(app, "installed")).join() === "alpha.GB", 10000);
  await app.click(".controls__checkbox");
  await app.click('.cores__filters select option[value="Computer"]');
  await app.waitFor(async () => (await shownCores(app, "installed")).sort().join() === "local.Homebrew,zeta.C64", 10000);
  await app.waitFor(async () => (await availableCount(app)) === GENERATED / PLATFORMS.length, 10000);
  await app.click('.cores__filters select option[value="All"]');
  await app.click('.controls__select select option[value="last_update"]');
  // The newest release first; the core missing from the inventory last.
  await app.waitFor(async () => (await shownCores(app, "installed")).at(-1) === "local.Homebrew", 10000);
  await app.waitFor(async () => (await shownCores(app, "available"))[0] === "gamma.SNES2", 10000);
  await app.screenshot("cores-last-update-light");
  await app.click('.controls__select select option[value="name"]');
});

test("an available core's page installs through the zip task and hides after one question", async () => {
  await app.execute(
    `window.__installEvents = [];
     window.tessaryTest.listen("install-core", (e) => window.__installEvents.push(e.payload));`,
  );
  await revealCore(app, "author1.Core001");
  await app.click('.core-item[data-core="author1.Core001"]');
  await app.waitForSelector('[data-core-page="author1.Core001"] .core-page__install');
  await app.screenshot("core-page-available-light");
  await app.click(".core-page__install");
  await app.waitFor(() => app.execute("return window.__installEvents.length === 1"));
  assert.deepEqual(await app.execute("return window.__installEvents[0]"), {
    core_name: "author1.Core001",
    zip_url: `${servers.url}/zips/author1.Core001.zip`,
    github_token: null,
  });
  await app.waitFor(() => servers.requests.includes("/zips/author1.Core001.zip"), 20000);

  answerDialogs("Ok");
  await app.click(".core-page__hide");
  await app.waitForSelector('[data-list="available"] .cores__heading');
  assert.deepEqual((await app.hook("read", "config")).hidden_cores, ["author1.Core001"]);
  assert.deepEqual(JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8")).hidden_cores, ["author1.Core001"]);
  // The second hide asks nothing.
  await revealCore(app, "author10.Core010");
  await app.click('.core-item[data-core="author10.Core010"]');
  await app.click(".core-page__hide");
  await app.waitForSelector('[data-list="available"] .cores__heading');
  assert.deepEqual((await app.hook("read", "config")).hidden_cores, ["author1.Core001", "author10.Core010"]);
  assert.equal(readFileSync(answers, "utf8"), "[]");
  await app.waitFor(async () => (await availableCount(app)) === GENERATED - 1, 10000);
  const shown = await shownCores(app, "available");
  assert.ok(shown.length > 0 && !shown.includes("author1.Core001") && !shown.includes("author10.Core010"));
  assert.deepEqual((await headings(app))[1], `Available (${GENERATED + 1})`);
});

test("uninstalling asks, removes the core's folder, and the core moves to the available list", async () => {
  // Installed items load once they come into sight again.
  await app.waitFor(() => app.execute(`window.scrollTo(0, 0); return !!document.querySelector('.core-item[data-core="eps.Lynx"]')`), 20000);
  await app.click('.core-item[data-core="eps.Lynx"]');
  await app.waitForSelector('[data-core-page="eps.Lynx"] .core-page__uninstall');
  await app.screenshot("core-page-installed-light");
  answerDialogs("No");
  await app.click(".core-page__uninstall");
  await app.waitFor(() => readFileSync(answers, "utf8") === "[]");
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(existsSync(join(card.root, "Cores", "eps.Lynx")));
  answerDialogs("Yes");
  await app.click(".core-page__uninstall");
  await app.waitFor(() => !existsSync(join(card.root, "Cores", "eps.Lynx")), 20000);
  // The page becomes the inventory page of the same core.
  await app.waitForSelector('[data-core-page="eps.Lynx"] .core-page__hide', 20000);
  await app.click(".controls__button--back");
  await app.waitFor(async () => (await headings(app))[0] === `Installed (${INSTALLED.length - 1})`, 20000);
  assert.equal((await headings(app))[1], `Available (${GENERATED + 2})`);
});

test("the Games view shows the cores that load games, and opening one creates its folder", async () => {
  await app.goToView("Games");
  await app.waitForSelector('.games-item[data-core="alpha.GB"]', 30000);
  await app.waitFor(() => app.execute("return !document.querySelector('.games-item--placeholder, .games-item__count--loading')"), 20000);
  const cores = await app.execute("return [...document.querySelectorAll('.games-item[data-core]')].map((e) => e.dataset.core)");
  // zeta.C64 has no games slot; eps.Lynx was uninstalled.
  assert.ok(!cores.includes("zeta.C64") && !cores.includes("eps.Lynx"));
  assert.equal(cores[0], "theta.Arcade_Analogizer");
  assert.equal(await app.text('.games-item[data-core="alpha.GB"] .games-item__count'), "3 Games");
  assert.deepEqual(await app.texts('.games-item[data-core="alpha.GB"] .games-item__extensions'), [".gb"]);
  assert.equal(await app.text('.games-item[data-core="beta.NES"] .games-item__count'), "No Games");
  await app.screenshot("games-light");
  // alpha.GB's slot has no parameters: its games go to the core's own folder.
  await app.click('.games-item[data-core="alpha.GB"]');
  await app.waitFor(() => existsSync(join(card.root, "Assets", "gb", "alpha.GB")), 10000);
});

test("Clean Files asks with the count and removes the junk files", async () => {
  await app.click(".games__clean");
  await app.waitForSelector(".clean-files__file");
  assert.equal(await app.text(".clean-files__count"), "2 cleanable files found");
  assert.deepEqual((await app.texts(".clean-files__file")).sort(), ["Assets/gb/common/._Tetris.gb", "Assets/nes/common/.DS_Store"]);
  await app.screenshot("games-clean-files-light");
  answerDialogs("Ok");
  await app.click(".clean-files__delete");
  await app.waitFor(async () => (await app.text(".clean-files__count")) === "No cleanable files found", 20000);
  assert.ok(!existsSync(join(card.root, "Assets/gb/common/._Tetris.gb")));
  assert.ok(existsSync(join(card.root, "Assets/gb/common/Tetris.gb")));
  await app.click(".clean-files .modal__buttons button");
});

test("the instance packager lists its cores, runs one and logs what it wrote and skipped", async () => {
  await app.click(".games__instance");
  await app.waitForSelector('.packager__tag[data-core="eps.PSX"]');
  assert.equal(await app.text(".packager .modal__title"), "Build Instance JSON files");
  await app.click('.packager__tag[data-core="eps.PSX"]');
  await app.waitFor(async () => (await app.texts(".packager__entry")).length === 2, 20000);
  assert.deepEqual((await app.texts(".packager__entry")).sort(), ["Skipped Assets/psx/eps.PSX/Big.json", "Wrote Assets/psx/eps.PSX/Game.json"]);
  assert.ok(existsSync(join(card.root, "Assets/psx/eps.PSX/Game.json")));
  await app.screenshot("games-instance-json-light");
  await app.click('.packager__tag[data-core="eps.PSX"]');
  await app.waitFor(async () => (await app.texts(".packager__entry")).length === 4, 20000);
  await app.click(".packager .modal__buttons button");
});

test("the MROM dialog moves a dump with its dumped save into the game folder", async () => {
  await app.click(".games__mrom");
  await app.waitForSelector(".mrom__row");
  assert.equal(await app.execute("return document.querySelector('.mrom__dest').value"), "/Assets/gbc/common/GAME.gbc");
  await app.screenshot("games-mrom-light");
  await app.click(".mrom .modal__buttons button");
  await app.waitFor(() => existsSync(join(card.root, "Assets/gbc/common/GAME.gbc")), 20000);
  await app.waitFor(() => existsSync(join(card.root, "Saves/gbc/common/GAME.sav")), 20000);
  assert.ok(!existsSync(join(card.root, "Assets/mrom/common/CGB/GAME.GBC")));
  await app.waitFor(() => app.execute("return document.querySelectorAll('.mrom__row').length === 0"), 20000);
  await app.click(".mrom .modal__buttons button");
});

test("the views in the dark scheme", async () => {
  const darkCard = fixtureCard();
  const dark = await start({ env: { GTK_THEME: "Adwaita:dark" }, hosts: { inventory: servers.url } });
  try {
    await dark.connect(darkCard.root);
    await openCoresView(dark);
    await dark.waitFor(async () => (await shownCores(dark, "installed")).length === INSTALLED.length, 20000);
    await dark.waitForSelector('.core-item[data-core="alpha.GB"] .core-item__update');
    await dark.screenshot("cores-dark");
    await dark.click('.core-item[data-core="alpha.GB"]');
    await dark.waitForSelector('[data-core-page="alpha.GB"] .core-page__install');
    await dark.screenshot("core-page-installed-dark");
    await dark.goToView("Games");
    await dark.waitForSelector('.games-item[data-core="alpha.GB"] .games-item__count', 30000);
    await dark.screenshot("games-dark");
    await dark.click(".games__instance");
    await dark.waitForSelector('.packager__tag[data-core="eps.PSX"]');
    await dark.click('.packager__tag[data-core="eps.PSX"]');
    await dark.waitForSelector(".packager__entry", 20000);
    await dark.screenshot("games-instance-json-dark");
  } finally {
    await dark.stop();
    darkCard.cleanup();
  }
});
