// The Cores and Games views in the real window, against a loopback inventory
// of about 300 cores with images and a fixture card with a dozen installed
// cores: the lists, search, filters, sorting, hiding, uninstalling, the
// install exchange, the games of each core, Clean Files, the instance
// packager and the MROM dialog.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeFixtureCard, start } from "./harness.mjs";
import { coresFixtureFiles, GENERATED, INSTALLED, PLATFORMS, startInventoryServer } from "./cores_fixture.mjs";

const fixtureCard = () => makeFixtureCard(coresFixtureFiles());

let servers;
let card;
let app;
let answers;

// Queues the answers of the next native message boxes.
const answerDialogs = (...buttons) => writeFileSync(answers, JSON.stringify(buttons.map((button) => ({ button }))));

before(async () => {
  servers = await startInventoryServer();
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
// Scrolls down until the available list has drawn the core's row, then
// centres it, in one step: the drawn rows change with every scroll.
async function revealCore(session, id) {
  await session.execute("window.scrollTo(0, 0)");
  await session.waitFor(async () => {
    const centred = await session.execute(
      `const row = document.querySelector('[data-list="available"] .core-item[data-core="' + arguments[0] + '"]');
       if (row) row.scrollIntoView({ block: "center" });
       // Back to the top from the end; the rows follow the scroll a moment later.
       else if (window.scrollY + innerHeight >= document.documentElement.scrollHeight - 2) window.scrollTo(0, 0);
       else window.scrollBy(0, 300);
       return !!row;`,
      [id],
    );
    if (!centred) await session.nextFrames();
    return centred;
  }, 20000);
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
  // The two lists come in on their own: the installed one once its cores' records are asked for.
  await session.waitForSelector('[data-list="installed"] .cores__heading', 30000);
}

// Every fixture core has its platform's picture and an icon; they load after the items do.
const waitForInstalledImages = (session) =>
  session.waitFor(() => session.execute("return !document.querySelector('[data-list=installed] :is(.core-item__image--empty, .core-item__author-icon--empty)')"), 20000);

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
  await waitForInstalledImages(app);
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
  // Each list says so in its own place.
  await app.waitFor(async () => (await app.texts("[data-list] .cores__nothing")).length === 2, 10000);
  assert.deepEqual(await app.texts("[data-list] .cores__nothing"), Array(2).fill("No core here matches the search and the filters."));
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
  // The server has no zip: the failed install is told in a message box, answered here.
  answerDialogs("Ok");
  await app.click(".core-page__install");
  await app.waitFor(() => app.execute("return window.__installEvents.length === 1"));
  assert.deepEqual(await app.execute("return window.__installEvents[0]"), {
    core_name: "author1.Core001",
    zip_url: `${servers.url}/zips/author1.Core001.zip`,
    github_token: null,
  });
  await app.waitFor(() => servers.requests.includes("/zips/author1.Core001.zip"), 20000);
  await app.waitFor(() => readFileSync(answers, "utf8") === "[]", 20000);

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

test("with a German interface the Games view writes its counts and sizes the German way", async () => {
  // 1.53 MB of games beside the fixture's few bytes: "1,53 MB" in German.
  const germanCard = makeFixtureCard({ ...coresFixtureFiles(), "Assets/gb/common/Big.gb": "x".repeat(1_530_000) });
  const german = await start({ env: { LANG: "de_DE.UTF-8", LC_ALL: "", LC_MESSAGES: "" }, hosts: { inventory: servers.url } });
  try {
    await german.connect(germanCard.root);
    await german.goToView("Games");
    const item = '.games-item[data-core="alpha.GB"]';
    await german.waitFor(async () => (await german.text(`${item} .games-item__count`)) === "4 Spiele", 30000);
    await german.waitFor(async () => (await german.text(`${item} .games-item__size`)) === "1,53 MB", 20000);
    await german.waitFor(
      () => german.execute("return !document.querySelector('.games-item--placeholder, .games-item__size--loading, .games-item .core-item__image--empty')"),
      30000,
    );
    await german.screenshot("games-german-light");
  } finally {
    await german.stop();
    germanCard.cleanup();
  }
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

// The RGBA of some pixels of a row's library image, drawn at its own size.
const libraryPixels = (session, name, points) =>
  session.execute(
    `const image = [...document.querySelectorAll(".mrom__row")].find((row) => row.querySelector(".mrom__name").textContent === arguments[0]).querySelector(".mrom__image");
     const canvas = document.createElement("canvas");
     canvas.width = image.naturalWidth;
     canvas.height = image.naturalHeight;
     const context = canvas.getContext("2d");
     context.drawImage(image, 0, 0);
     return { size: [image.naturalWidth, image.naturalHeight], pixels: arguments[1].map(([x, y]) => [...context.getImageData(x, y, 1, 1).data]) };`,
    [name, points],
  );

test("the MROM dialog shows each dump's library image and moves the dumps with their dumped saves into the game folders", async () => {
  await app.click(".games__mrom");
  await app.waitFor(async () => (await app.execute("return document.querySelectorAll('.mrom__row .mrom__image').length")) === 2, 20000);
  assert.deepEqual(
    await app.execute("return [...document.querySelectorAll('.mrom__row')].map((row) => [row.querySelector('.mrom__name').textContent, row.querySelector('.mrom__dest').value])"),
    [["GAME.GBC", "/Assets/gbc/common/GAME.gbc"], ["OTHER.GB", "/Assets/gb/common/OTHER.gb"]],
  );
  await app.waitFor(() => app.execute("return [...document.querySelectorAll('.mrom__image')].every((image) => image.complete && image.naturalWidth > 0)"), 10000);
  // Without a library image: the grey frame with the "?" placeholder.
  const missing = await libraryPixels(app, "GAME.GBC", [[5, 5], [20, 20]]);
  assert.deepEqual(missing, { size: [140, 140], pixels: [[200, 200, 200, 255], [235, 235, 235, 255]] });
  assert.ok(
    await app.execute(
      `const image = document.querySelector('.mrom__image[data-placeholder]');
       const canvas = Object.assign(document.createElement("canvas"), { width: 140, height: 140 });
       const context = canvas.getContext("2d");
       context.drawImage(image, 0, 0);
       const { data } = context.getImageData(30, 30, 80, 90);
       for (let i = 0; i < data.length; i += 4) if (data[i] < 60) return true;
       return false;`,
    ),
    "the placeholder shows its question mark",
  );
  // Cut short: the pixels it has (the right column's first two), the rest transparent.
  const short = await libraryPixels(app, "OTHER.GB", [[3, 0], [3, 1], [3, 2], [0, 0]]);
  assert.deepEqual(short, { size: [4, 4], pixels: [[255, 0, 0, 255], [255, 0, 0, 255], [0, 0, 0, 0], [0, 0, 0, 0]] });
  await app.screenshot("games-mrom-light");
  await app.click(".mrom .modal__buttons button");
  await app.waitFor(() => existsSync(join(card.root, "Assets/gbc/common/GAME.gbc")), 20000);
  await app.waitFor(() => existsSync(join(card.root, "Assets/gb/common/OTHER.gb")), 20000);
  await app.waitFor(() => existsSync(join(card.root, "Saves/gbc/common/GAME.sav")), 20000);
  // The dump is copied first and removed after its save is copied.
  await app.waitFor(() => !existsSync(join(card.root, "Assets/mrom/common/CGB/GAME.GBC")), 20000);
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
    await waitForInstalledImages(dark);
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
