// The Platforms and Firmware views in the real window, on a fixture card,
// with the maker's firmware site on a loopback server; light and dark.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { strToU8, zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { listenHttps, makeFixtureCard, start } from "./harness.mjs";
import { encodeRgbPng } from "./png.mjs";

const FIRMWARE = Buffer.alloc(96 * 1024, 7);
const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

const HOSTILE_NOTES = `<h3>What's new</h3>
  <p>Faster boot. <img src="x" onerror="window.pwned = 1"></p>
  <script>window.pwned = 2</script>
  <ul><li>Library fixes</li><li><a href="javascript:window.pwned = 3">Sneaky</a></li></ul>
  <iframe src="http://127.0.0.1:9/frame"></iframe>`;

// The maker's list and detail records; 2.3 downloads slowly, in chunks, so
// its progress shows; 2.0 announces a digest its file does not have.
function releases(base) {
  const details = {
    "2.3": { download_url: `${base}/files/pocket_firmware_2_3.bin`, md5: md5(FIRMWARE), notes: HOSTILE_NOTES, date: "2024-09-01T10:00:00Z" },
    "2.2": { download_url: `${base}/files/pocket_firmware_2_2.bin`, md5: md5(FIRMWARE), notes: "<p>Stable.</p>", date: "2024-05-01T10:00:00Z" },
    "2.1": { download_url: null, md5: null, notes: "<p>No file for this one.</p>", date: "2024-02-01T10:00:00Z" },
    "2.0": { download_url: `${base}/files/pocket_firmware_2_0.bin`, md5: "0".repeat(32), notes: "<p>Old.</p>", date: "2023-11-01T10:00:00Z" },
  };
  return details;
}

function startFirmwareSite() {
  const server = createServer((request, response) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    const all = releases(base);
    const path = new URL(request.url, base).pathname;
    if (path === "/support/pocket/firmware/list") {
      // Not in date order: the view sorts.
      const list = ["2.1", "2.3", "2.0", "2.2"].map((version) => ({ version, product: "pocket", publishedAt: all[version].date, url: `${base}/v/${version}` }));
      response.end(JSON.stringify(list));
      return;
    }
    const detail = path.match(/^\/support\/pocket\/firmware\/([^/]+)\/details$/);
    if (detail && all[detail[1]]) {
      const release = all[detail[1]];
      response.end(
        JSON.stringify({
          version: detail[1],
          product: "pocket",
          published_at: release.date,
          url: `${base}/v/${detail[1]}`,
          download_url: release.download_url,
          file_size: String(FIRMWARE.length),
          md5: release.md5,
          release_notes_html: release.notes,
        }),
      );
      return;
    }
    if (path.startsWith("/files/")) {
      response.setHeader("content-length", String(FIRMWARE.length));
      const chunk = 6 * 1024;
      let sent = 0;
      const timer = setInterval(() => {
        response.write(FIRMWARE.subarray(sent, sent + chunk));
        sent += chunk;
        if (sent >= FIRMWARE.length) {
          clearInterval(timer);
          response.end();
        }
      }, 200);
      response.on("close", () => clearInterval(timer));
      return;
    }
    response.statusCode = 404;
    response.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

let site;
let answers;
let scratch;

// The next native dialogs are answered with these, in order.
const answerDialogs = (...list) => writeFileSync(answers, JSON.stringify(list));
// -1 while the application is rewriting the file.
const pendingAnswers = () => {
  try {
    return JSON.parse(readFileSync(answers, "utf8")).length;
  } catch {
    return -1;
  }
};

before(async () => {
  site = await startFirmwareSite();
  scratch = mkdtempSync(join(tmpdir(), "tessary-pf-"));
  answers = join(scratch, "dialog-answers.json");
  answerDialogs();
});
after(() => {
  site?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function openApp(card, { dark = false, hosts = {} } = {}) {
  const env = { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers, ...(dark ? { GTK_THEME: "Adwaita:dark" } : {}) };
  const app = await start({ env, hosts: { firmware: site.url, ...hosts } });
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  assert.equal(await app.connect(card.root), card.root);
  return app;
}

const textOf = (app, css) => app.execute("return document.querySelector(arguments[0])?.innerText ?? null", [css]);
const waitForText = (app, css, pattern) =>
  app.waitFor(async () => pattern.test((await textOf(app, css)) ?? ""), 20000);
const chooseRelease = (app, version) =>
  app.execute(
    `const select = document.querySelector(".firmware__picker");
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    [version],
  );
const binFiles = (root) => readdirSync(root).filter((name) => name.endsWith(".bin"));

test("the firmware view: releases newest first, safe notes, a verified download onto the card, and its removal", async () => {
  const card = makeFixtureCard();
  const app = await openApp(card);
  try {
    await app.goToView("Firmware");
    await waitForText(app, ".firmware__current", /^Current Firmware: v2\.2$/);
    await waitForText(app, ".firmware__notes-title", /^v2\.3 - .+ Release Notes:$/);
    const options = await app.execute("return [...document.querySelectorAll('.firmware__picker option')].map((o) => o.textContent)");
    assert.equal(options[0], "v2.3 (latest)");
    assert.deepEqual(options.slice(1).map((o) => o.split(" ")[0]), ["v2.2", "v2.1", "v2.0"]);
    assert.equal(await textOf(app, ".firmware__status-text"), "No firmware file on the SD card waiting to be installed");
    assert.match(await textOf(app, ".firmware__notes-from"), new RegExp(`^From ${site.url}/support/pocket/firmware/2\\.3$`));
    // The notes keep their text, and nothing of them runs or frames.
    assert.match(await textOf(app, ".firmware__notes-body"), /Library fixes/);
    assert.equal(await app.execute("return document.querySelector('.firmware__notes-body script, .firmware__notes-body iframe, [onerror]') === null"), true);
    assert.equal(await app.execute("return window.pwned === undefined"), true);
    await app.screenshot("firmware-light");

    await app.click(".firmware__choice .button--primary");
    await app.waitForSelector(".firmware__status--downloading .progress-loader", 10000);
    await app.waitFor(async () => (await app.execute("return Number(document.querySelector('.progress-loader')?.getAttribute('aria-valuenow') ?? 0)")) > 0);
    await app.screenshot("firmware-downloading-light");
    await waitForText(app, ".firmware__status-text", /^Firmware pocket_firmware_2_3\.bin is on the SD card$/);
    assert.deepEqual(readFileSync(join(card.root, "pocket_firmware_2_3.bin")), FIRMWARE);
    // A file on the card hides the download, whichever release is chosen.
    await chooseRelease(app, "2.2");
    await waitForText(app, ".firmware__notes-title", /^v2\.2 /);
    assert.equal(await app.execute("return document.querySelector('.firmware__choice .button--primary') === null"), true);
    await app.screenshot("firmware-on-card-light");

    answerDialogs({ button: "Ok" });
    await app.click(".firmware__status--loaded .button--danger");
    await waitForText(app, ".firmware__status-text", /^No firmware file on the SD card/);
    assert.deepEqual(binFiles(card.root), []);
    await app.waitFor(() => pendingAnswers() === 0); // the removal was asked first

    // No file for this release: its notes, no button.
    await chooseRelease(app, "2.1");
    await waitForText(app, ".firmware__notes-body", /No file for this one/);
    assert.equal(await app.execute("return document.querySelector('.firmware__choice .button--primary') === null"), true);
  } finally {
    await app.stop();
    card.cleanup();
  }
});

test("a download that fails its check leaves nothing on the card and says so", async () => {
  const card = makeFixtureCard();
  const app = await openApp(card, { dark: true });
  try {
    await app.goToView("Firmware");
    await waitForText(app, ".firmware__notes-title", /^v2\.3 /);
    await app.screenshot("firmware-dark");
    const before = readdirSync(card.root).sort();
    await chooseRelease(app, "2.0");
    await waitForText(app, ".firmware__notes-title", /^v2\.0 /);
    answerDialogs({ button: "Ok" });
    await app.click(".firmware__choice .button--primary");
    await app.waitFor(() => pendingAnswers() === 0, 20000);
    // The view is ready for another try.
    await app.waitForSelector(".firmware__choice .button--primary:not([disabled])", 10000);
    assert.deepEqual(readdirSync(card.root).sort(), before);
    assert.equal(existsSync(join(card.root, "pocket_firmware_2_0.bin")), false);
    assert.equal(await textOf(app, ".firmware__status-text"), "No firmware file on the SD card waiting to be installed");
  } finally {
    await app.stop();
    card.cleanup();
  }
});

// Platforms.

const GB = { category: "Handheld", name: "Game Boy", manufacturer: "Nintendo", year: 1989 };
const BANNER_SIZE = 521 * 165 * 2;

// A banner whose darkness runs with the column, so any mix-up shows.
function stripes(seed) {
  const bytes = Buffer.alloc(BANNER_SIZE);
  for (let i = 0; i < BANNER_SIZE; i += 2) bytes[i] = (Math.floor(i / 330) * 7 + seed) % 256;
  return bytes;
}

// A dark disc and bar on white, as a platform's logo might be.
function logo() {
  const bytes = Buffer.alloc(BANNER_SIZE);
  for (let x = 0; x < 521; x++) {
    for (let y = 0; y < 165; y++) {
      const inDisc = (x - 110) ** 2 + (y - 82) ** 2 < 55 ** 2;
      const inBar = x > 190 && x < 480 && y > 62 && y < 102;
      bytes[2 * ((520 - x) * 165 + y)] = inDisc ? 230 : inBar ? 160 : Math.round((x / 521) * 30);
    }
  }
  return bytes;
}

const PACK_BANNER = stripes(101);
const PACK_NES = { platform: { category: "Console", name: "Famicom / NES", manufacturer: "Nintendo", year: 1983 }, source: "dev" };

function platformCard() {
  const json = (value) => JSON.stringify(value, null, 2);
  return makeFixtureCard({
    "Platforms/gb.json": json({ platform: { ...GB, wikipedia: "kept" }, note: "kept too" }),
    "Platforms/gbc.json": json({ platform: { ...GB, name: "Game Boy Color", year: 1998 } }),
    "Platforms/nes.json": json({ platform: { category: "", name: "NES", manufacturer: "Nintendo", year: 1983 } }),
    "Platforms/_archive/sms.json": json({ platform: { category: "Console", name: "Master System", manufacturer: "Sega", year: 1985 } }),
    "Platforms/broken.json": json({ platform: { ...GB, year: "soon" } }),
    "Platforms/_images/gb.bin": stripes(3),
    "Platforms/_images/gbc.bin": logo(),
    "Cores/dev.GB/core.json": json({ core: { metadata: { platform_ids: ["gb", "gbc"], shortname: "GB", author: "dev" } } }),
  });
}

function startMakerPages() {
  const packs = [
    { owner: "dev", repository: "banners", variant: "", image_platforms: ["gb"] },
    { owner: "other", repository: "pack", variant: "mono", image_platforms: ["gb", "gbc", "nes"] },
  ];
  const zip = Buffer.from(
    zipSync({
      "dev__banners__default/Platforms/_images/gb.bin": new Uint8Array(PACK_BANNER),
      "dev__banners__default/Platforms/nes.json": strToU8(JSON.stringify(PACK_NES)),
      // The same as the card's but for the year's spelling: not offered.
      "other__pack__mono/Platforms/gbc.json": strToU8(JSON.stringify({ platform: { ...GB, name: "Game Boy Color", year: "1998" } })),
      "other__pack__mono/Platforms/_images/gbc.bin": new Uint8Array(stripes(200)),
    }),
  );
  return listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    if (path === "/tessary/image_packs.json") response.end(JSON.stringify(packs));
    else if (path === "/tessary/platforms.zip") response.end(zip);
    else {
      response.statusCode = 404;
      response.end();
    }
  });
}

const cardFile = (card, path) => readFileSync(join(card.root, path));
// The move controls of each layer of the banner editor, top layer first.
const layerMoves = (app) =>
  app.execute(
    "return [...document.querySelectorAll('.image-editor__layer')].map((layer) => [...layer.querySelectorAll('.image-editor__moves button')].map((b) => b.getAttribute('aria-label')))",
  );
const cardJson = (card, path) => JSON.parse(readFileSync(join(card.root, path), "utf8"));
const setInput = (app, css, value) =>
  app.execute(
    `const input = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [css, value],
  );
const itemIds = (app) => app.execute("return [...document.querySelectorAll('.platforms__item')].map((e) => e.dataset.platform)");
const openPlatform = async (app, id) => {
  await app.click(`.platforms__item[data-platform="${id}"]`);
  await app.waitForSelector(".platform-info__field--name .platform-info__value");
};
const editField = async (app, field, value) => {
  await app.click(`.platform-info__field--${field} .platform-info__edit`);
  await setInput(app, `.platform-info__field--${field} input`, value);
  await app.click(`.platform-info__field--${field} button[type="submit"]`);
  await app.waitForSelector(`.platform-info__field--${field} .platform-info__edit`);
};

test("the platforms view: the list, editing, archiving, the banner editor and the packs", async () => {
  const card = platformCard();
  const pages = await startMakerPages();
  const picture = join(scratch, "half.png");
  // Black on the left half, white on the right.
  writeFileSync(picture, encodeRgbPng(521, 165, (x) => (x < 260 ? [0, 0, 0] : [255, 255, 255])));
  const app = await openApp(card, { hosts: { maker_pages: pages.url } });
  try {
    await app.goToView("Platforms");
    await app.waitFor(async () => (await itemIds(app)).length === 5);
    assert.deepEqual(await itemIds(app), ["broken", "gb", "gbc", "nes", "sms"]);
    assert.equal(await textOf(app, '.platforms__item[data-platform="nes"] .platforms__category'), "Uncategorised");
    assert.equal(await textOf(app, '.platforms__item[data-platform="broken"] .platforms__category'), "Unreadable platform file");
    assert.equal(await app.execute("return document.querySelectorAll('.platforms__archived').length"), 1);
    await app.waitFor(() => app.execute("return document.querySelectorAll('.platforms__banner-image').length === 4"));
    // A platform without a banner shows its name instead of a blank one.
    assert.deepEqual((await app.texts(".platforms__item .platform-placeholder")).map((name) => name.trim()), ["NES", "Master System"]);
    await app.screenshot("platforms-light");

    await setInput(app, ".controls__search-input", "colour");
    await app.waitFor(async () => (await itemIds(app)).join() === "gbc");
    await setInput(app, ".controls__search-input", "");
    await app.waitFor(async () => (await itemIds(app)).length === 5);

    // The unreadable file says why. The row is pressed as the page holds it at
    // that moment: a pointer's press and release can straddle the redraw of
    // the cleared search and reach two elements, which makes no click.
    const unreadable = /Platforms\/broken\.json cannot be read as a platform file: `year` is not a whole number/;
    await app.waitFor(() =>
      app.execute(`if (document.querySelector(".platform-info")) return true;
                   document.querySelector('.platforms__item[data-platform="broken"]')?.click();
                   return false;`),
    );
    await waitForText(app, ".platform-info .tip", unreadable);
    await app.click(".controls__button--back");

    // Editing keeps the file's other keys; an empty category edits as "Uncategorised".
    await openPlatform(app, "gb");
    await waitForText(app, ".platform-info__cores", /GB/);
    await editField(app, "name", "Game Boy (DMG)");
    await app.waitFor(() => cardJson(card, "Platforms/gb.json").platform.name === "Game Boy (DMG)");
    assert.deepEqual(cardJson(card, "Platforms/gb.json"), { platform: { ...GB, name: "Game Boy (DMG)", wikipedia: "kept" }, note: "kept too" });
    await waitForText(app, ".platform-info__field--name .platform-info__value", /^Game Boy \(DMG\)$/);
    await app.screenshot("platform-details-light");

    // Archived, its edits go to the archive; then back.
    await app.click(".platform-info__archive");
    await waitForText(app, ".platform-info__archive", /^Unarchive Platform$/);
    assert.equal(existsSync(join(card.root, "Platforms/gb.json")), false);
    await editField(app, "year", "1990");
    await app.waitFor(() => cardJson(card, "Platforms/_archive/gb.json").platform.year === 1990);
    await app.click(".platform-info__archive");
    await waitForText(app, ".platform-info__archive", /^Archive Platform$/);
    assert.equal(cardJson(card, "Platforms/gb.json").platform.year, 1990);

    // The banner editor saves an unchanged banner byte for byte; a single layer has no arrows to move it.
    const original = cardFile(card, "Platforms/_images/gb.bin");
    await app.click(".platform-info__banner");
    await app.waitForSelector("dialog.image-editor .image-editor__layer");
    assert.deepEqual(await layerMoves(app), [[]]);
    await app.click(".image-editor__save");
    await app.waitFor(() => app.execute("return document.querySelector('dialog.image-editor') === null"));
    assert.deepEqual(cardFile(card, "Platforms/_images/gb.bin"), original);

    // An imported picture on top replaces it, in the device's column order.
    await app.click(".platform-info__banner");
    await app.waitForSelector("dialog.image-editor .image-editor__layer");
    answerDialogs({ paths: [picture] });
    await app.click(".image-editor__import");
    await app.waitFor(() => app.execute("return document.querySelectorAll('.image-editor__layer').length === 2"));
    // The top layer moves only down, the bottom one only up.
    assert.deepEqual(await layerMoves(app), [["Move down"], ["Move up"]]);
    await app.screenshot("banner-editor-light");
    await app.click(".image-editor__save");
    await app.waitFor(() => !cardFile(card, "Platforms/_images/gb.bin").equals(original));
    // The file is written before the editor closes; until it has, the page behind it takes no click.
    await app.waitFor(() => app.execute("return document.querySelector('dialog.image-editor') === null"));
    const banner = cardFile(card, "Platforms/_images/gb.bin");
    assert.equal(banner.length, BANNER_SIZE);
    const darkness = (x, y) => banner[2 * ((520 - x) * 165 + y)];
    assert.deepEqual([darkness(520, 0), darkness(300, 80), darkness(200, 80), darkness(0, 164)], [0, 0, 255, 255]);
    assert.equal(banner.filter((_, i) => i % 2 === 1).every((byte) => byte === 0), true);

    // This platform's image packs: only the packs with a banner for it.
    await app.click(".platforms__image-packs");
    await app.waitForSelector("dialog.packs-modal .packs-modal__banner[data-pack]", 20000);
    assert.deepEqual(
      await app.execute("return [...document.querySelectorAll('.packs-modal__row--header .packs-modal__heading')].map((e) => e.innerText.replace(/\\s+/g, ' ').trim())"),
      ["Current", "dev banners", "other pack mono"],
    );
    await app.click('.packs-modal__banner[data-pack="dev__banners__default"]');
    await waitForText(app, ".packs-modal__apply", /^Apply 1 Change$/);
    await app.screenshot("image-packs-light");
    await app.click(".packs-modal__apply");
    await app.waitFor(() => cardFile(card, "Platforms/_images/gb.bin").equals(PACK_BANNER));
    await app.waitFor(() => app.execute("return document.querySelector('dialog.packs-modal') === null"));
    await app.click(".controls__button--back");

    // Data packs for all: NES is offered, the year spelt as text is not.
    await app.click(".platforms__data-packs");
    await app.waitForSelector('dialog.packs-modal .packs-modal__lane[data-platform="nes"] [data-pack]', 20000);
    assert.equal(await app.execute("return document.querySelector('.packs-modal__lane[data-platform=\"gbc\"] [data-pack]') === null"), true);
    await app.click('.packs-modal__lane[data-platform="nes"] .packs-modal__item:nth-child(2)');
    await app.screenshot("data-packs-light");
    await app.click(".packs-modal__apply");
    await app.waitFor(() => cardJson(card, "Platforms/nes.json").platform.name === PACK_NES.platform.name);
    assert.equal(readFileSync(join(card.root, "Platforms/nes.json"), "utf8"), JSON.stringify(PACK_NES, null, 2));

    // Remove Coreless asks with the count, then takes the files and not the banners.
    await app.waitFor(() => app.execute("return document.querySelector('dialog.packs-modal') === null"));
    answerDialogs({ button: "Ok" });
    await app.click(".platforms__remove-coreless");
    await app.waitFor(() => pendingAnswers() === 0);
    // The files go one after another; the archived ones may go last.
    const left = () => ["", "/_archive", "/_images"].map((folder) => readdirSync(join(card.root, `Platforms${folder}`)).sort());
    const expectedLeft = [["_archive", "_images", "broken.json", "gb.json", "gbc.json"], [], ["gb.bin", "gbc.bin"]];
    await app.waitFor(() => JSON.stringify(left()) === JSON.stringify(expectedLeft)).catch(() => assert.deepEqual(left(), expectedLeft));
    await app.waitFor(async () => (await itemIds(app)).join() === "broken,gb,gbc");
  } finally {
    await app.stop();
    pages.close();
    card.cleanup();
  }
});

test("the platforms view, dark", async () => {
  const card = platformCard();
  const app = await openApp(card, { dark: true });
  try {
    await app.goToView("Platforms");
    await app.waitFor(() => app.execute("return document.querySelectorAll('.platforms__banner-image').length === 4"));
    await app.screenshot("platforms-dark");
    await openPlatform(app, "nes");
    await app.waitForSelector(".platform-info__banner .platform-placeholder");
    await app.screenshot("platform-details-no-banner-dark");
    await app.click(".controls__button--back");
    await openPlatform(app, "gbc");
    await waitForText(app, ".platform-info__cores", /GB/);
    await app.screenshot("platform-details-dark");
    await app.click(".platform-info__banner");
    await app.waitFor(() => app.execute("return document.querySelector('dialog.image-editor .image-editor__canvas')?.offsetHeight > 0"));
    await app.screenshot("banner-editor-dark");
  } finally {
    await app.stop();
    card.cleanup();
  }
});
