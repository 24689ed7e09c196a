// The shell in the real window: the connect screen and its tip, the sidebar
// and its thirteen views, the error boundary's repair against a loopback
// inventory, the running-jobs list, card removal, routes and the reconnect
// at start.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { zipSync, strToU8 } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { listenHttps, makeFixtureCard, START_URL, start } from "./harness.mjs";
import { decodePng } from "./png.mjs";

export const VIEWS = [
  ["Tessary", "Tessary"],
  ["Games", "Games"],
  ["Cores", "Cores"],
  ["Update", "Update"],
  ["Screenshots", "Screenshots"],
  ["Saves", "Saves"],
  ["Save States", "Save States"],
  ["Platforms", "Platforms"],
  ["Palettes", "Palettes"],
  ["Firmware", "Firmware"],
  ["Fetch", "Fetch"],
  ["Plugins", "Plugins"],
  ["Settings", "Settings"],
];

const BROKEN_CORE = "tester.Broken";
const GOOD_CORE_JSON = JSON.stringify({ core: { metadata: { platform_ids: ["gb"], version: "1.2.3" } } }, null, 2);

// The inventory, the core's release zip and a slow archive file, on one loopback server.
async function startServers() {
  const zip = Buffer.from(
    zipSync({
      [`Cores/${BROKEN_CORE}/core.json`]: strToU8(GOOD_CORE_JSON),
      [`Cores/${BROKEN_CORE}/data.json`]: strToU8('{"data": {"data_slots": []}}'),
    }),
  );
  const slow = new Set();
  let base;
  const hosted = await listenHttps((request, response) => {
    const path = new URL(request.url, "https://x").pathname;
    if (path === "/analogue-pocket/api/v3/cores.json") {
      response.end(JSON.stringify({ data: [{ id: BROKEN_CORE, releases: [{ download_url: `${base}/broken.zip` }] }] }));
    } else if (path === "/analogue-pocket/api/v3/platforms.json") {
      response.end(JSON.stringify({ data: [] }));
    } else if (path === "/broken.zip") {
      response.setHeader("content-type", "application/zip");
      response.end(zip);
    } else if (path.startsWith("/item/")) {
      // A download that never ends on its own: a byte every 100 ms.
      response.setHeader("content-length", String(1 << 30));
      const timer = setInterval(() => response.write("x"), 100);
      slow.add(response);
      response.on("close", () => clearInterval(timer));
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  base = hosted.url;
  return {
    url: base,
    close: () => {
      for (const response of slow) response.destroy();
      hosted.close();
    },
  };
}

// The device is drawn by software WebGL under Xvfb: wait until its area holds
// a shaded model rather than one flat colour.
async function waitForDevice(app, name) {
  await app.waitForSelector(".connect__device canvas", 30000);
  let file;
  await app.waitFor(async () => {
    file = await app.screenshot(name);
    const image = decodePng(readFileSync(file));
    const rect = await app.execute(
      "const r = document.querySelector('.connect__device').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)",
    );
    const seen = new Set();
    const [x0, y0, w, h] = rect;
    for (let y = y0 + h / 4; y < y0 + (3 * h) / 4; y += 3)
      for (let x = x0 + w / 3; x < x0 + (2 * w) / 3; x += 3) seen.add(image.pixel(Math.round(x), Math.round(y)).join());
    return seen.size > 60;
  }, 150000);
  return file;
}

const activeView = async (session) => (await session.texts(".sidebar__entry--active")).map((text) => text.trim()).join();

let servers;
let card;
let app;

before(async () => {
  servers = await startServers();
  card = makeFixtureCard({
    [`Cores/${BROKEN_CORE}/core.json`]: '{"core": {"metadata": {"platform_ids": ["gb"], ',
    [`Cores/${BROKEN_CORE}/notes.txt`]: "kept",
  });
  app = await start({ hosts: { inventory: servers.url } });
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  servers?.close();
});

test("with no settings the app starts on the connect screen, the handheld turning", async () => {
  await app.waitForSelector(".connect__button");
  assert.equal(await app.text(".connect__title"), "Tessary");
  assert.equal(await app.text(".connect__button"), "Connect to Pocket / SD Card");
  assert.equal(await app.execute("return document.querySelector('.tip')"), null);
  // Offline, the news strip's place says why, small, with Retry.
  await app.waitFor(
    async () => (await app.execute("return document.querySelector('.connect__news-message')?.textContent")) === "No news could be read from https://127.0.0.1:9",
    20000,
  );
  await waitForDevice(app, "connect-light");
});

test("a folder that is not a card leaves the connect screen with the tip", async () => {
  const notACard = mkdtempSync(join(tmpdir(), "tessary-not-a-card-"));
  try {
    assert.equal(await app.connect(notACard), null);
    await app.waitForSelector(".connect .tip");
    assert.match(await app.text(".connect .tip"), /^That folder doesn't look like the Pocket's file system\./);
    await waitForDevice(app, "connect-not-a-card-light");
  } finally {
    rmSync(notACard, { recursive: true, force: true });
  }
});

test("a card opens the main layout on the home view, and every view is reached from the sidebar", async () => {
  assert.equal(await app.connect(card.root), card.root);
  assert.deepEqual(
    (await app.texts(".sidebar__entry")).map((text) => text.trim()),
    VIEWS.map(([, label]) => label),
  );
  assert.deepEqual(await activeView(app), "Tessary");
  const width = await app.execute("return getComputedStyle(document.documentElement).getPropertyValue('--sidebar-width')");
  assert.match(width, /^\d+px$/);
  for (const [view] of VIEWS) {
    await app.goToView(view);
    assert.equal(await activeView(app), view);
    // The view's own chunk has loaded when the fallback is gone.
    await app.waitFor(() =>
      app.execute(
        "const main = document.querySelector('.layout__content');" +
          "return main.children.length > 0 && !main.querySelector(':scope > .loader');",
      ),
    );
    await app.screenshot(`view-${view.replace(/ /g, "-")}-light`);
  }
});

test("a broken core.json shows the error boundary, and Repair restores it from the core's release zip", async () => {
  await app.goToView("Cores");
  await app.hook("probe", { kind: "core-info", core: BROKEN_CORE });
  await app.waitForSelector(".error .repair__button", 20000);
  assert.equal(await app.text(".error__title"), "Error");
  // The report tip shows without an issue tracker set, as text, not as a link.
  assert.equal(await app.text(".error .tip"), "You can report this via GitHub include the text below & whatever you just did");
  assert.equal(await app.execute("return document.querySelector('.error .tip .link')"), null);
  assert.equal(await app.text(".error__view"), "Cores: null");
  assert.match(await app.text(".error__message"), new RegExp(`^Failed to parse JSON file Cores/${BROKEN_CORE}/core.json: `));
  assert.match(
    await app.text(".repair__button"),
    new RegExp(`^Repair\\s*Redownload Cores/${BROKEN_CORE}/core.json from ${BROKEN_CORE}$`),
  );
  assert.deepEqual(await app.texts(".error__buttons > button"), ["Open Log Folder", "Retry"]);
  await app.screenshot("error-boundary-light");

  await app.click(".repair__button");
  await app.waitForSelector('[data-probe="core-info"]', 30000);
  assert.equal(await app.text('[data-probe="core-info"]'), "1.2.3");
  assert.equal(readFileSync(join(card.root, "Cores", BROKEN_CORE, "core.json"), "utf8"), GOOD_CORE_JSON);
  // Only the broken file came back; what the zip lacks stays, what it has besides stays out.
  assert.equal(readFileSync(join(card.root, "Cores", BROKEN_CORE, "notes.txt"), "utf8"), "kept");
  assert.throws(() => readFileSync(join(card.root, "Cores", BROKEN_CORE, "data.json")));
  await app.hook("probe", null);
});

test("a job against a loopback server shows in the jobs list and stops", async () => {
  const jobId = "fetch-e2e";
  const file = {
    name: "slow.bin",
    path: "Assets/gb/common/slow.bin",
    required: true,
    status: { type: "MissingButOnArchive", url: "slow.bin", crc32: "", mtime: null, size: String(1 << 30) },
    md5: null,
  };
  await app.execute(
    `window.jobReply = "pending";
     window.tessaryTest.invoke("install_archive_files", arguments[0]).then((r) => (window.jobReply = r), (e) => (window.jobReply = String(e)));`,
    [{ files: [file], archiveUrl: `${servers.url}/item`, turbo: false, jobId }],
  );
  await app.hook("probe", { kind: "jobs", jobId });
  await app.waitForSelector(`.jobs__stop-button[data-job="${jobId}"]`, 20000);
  assert.equal(await app.text(".jobs__stop-button"), "Cancel");
  await app.screenshot("jobs-list-light");
  await app.click(".jobs__stop-button");
  await app.waitFor(() => app.execute("return (window.__stoppedJobs || []).includes(arguments[0])", [jobId]), 20000);
  assert.deepEqual(await app.execute("return window.__stoppedJobs"), [jobId], "the stop is reported once");
  assert.deepEqual(await app.execute("return document.querySelectorAll('.jobs__stop-button').length"), 0);
  await app.waitFor(() => app.execute("return window.jobReply === true"), 20000);
  await app.hook("probe", null);
});

test("removing the card brings back the connect screen, and the next card starts on the home view", async () => {
  await app.goToView("Games");
  const second = makeFixtureCard({ "tessary.json": '{"version":"7.2.1","colour":"pink"}' });
  try {
    card.cleanup();
    await app.waitForSelector(".connect__button", 20000);
    assert.equal(await app.execute("return document.querySelector('.sidebar')"), null);
    assert.equal(await app.connect(second.root), second.root);
    assert.deepEqual(await activeView(app), "Tessary");
    // The configuration is the new card's own, not the removed one's.
    assert.equal((await app.hook("read", "config")).colour, "pink");
  } finally {
    second.cleanup();
  }
});

test("the plug-in route and an unknown address", async () => {
  await app.call("POST", "/url", { url: START_URL.replace("index.html", "plugin/abc") });
  await app.waitForSelector('[data-plugin-window="abc"]');
  await app.call("POST", "/url", { url: START_URL.replace("index.html", "other") });
  await app.waitFor(async () => (await app.execute("return document.body.innerText")).trim() === "404: No such page!");
});

// The page's own settings files need the framework's fs service.
async function hasFsService(session) {
  try {
    await session.invoke("plugin:fs|exists", { path: "x.json", options: { baseDir: "AppLocalData" } });
    return true;
  } catch (error) {
    return !/not found/.test(String(error));
  }
}

test("starting with reconnect_when_opened set lands on the home view; a folder that is no card stays quiet", async (t) => {
  const again = makeFixtureCard();
  const gone = join(tmpdir(), "tessary-no-such-card");
  let session = await start({ settings: { reconnect_when_opened: { enable: true, path: again.root } } });
  try {
    if (!(await hasFsService(session))) return t.skip("the framework's fs service is not there yet");
    await session.waitForSelector(".sidebar", 30000);
    assert.deepEqual(await activeView(session), "Tessary");
    await session.stop();
    session = await start({ settings: { reconnect_when_opened: { enable: true, path: gone } } });
    await session.waitForSelector(".connect__button");
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await session.execute("return document.querySelector('.tip, .sidebar')"), null);
  } finally {
    await session.stop();
    again.cleanup();
  }
});

test("the shell in the dark scheme", async () => {
  const darkCard = makeFixtureCard({
    [`Cores/${BROKEN_CORE}/core.json`]: "{",
  });
  const dark = await start({ env: { GTK_THEME: "Adwaita:dark" }, hosts: { inventory: servers.url } });
  try {
    await dark.waitForSelector(".connect__button");
    assert.equal(await dark.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    await waitForDevice(dark, "connect-dark");
    await dark.connect(join(tmpdir(), "tessary-no-such-card"));
    await dark.waitForSelector(".connect .tip");
    await waitForDevice(dark, "connect-not-a-card-dark");
    await dark.connect(darkCard.root);
    for (const [view] of VIEWS) {
      await dark.goToView(view);
      await dark.screenshot(`view-${view.replace(/ /g, "-")}-dark`);
    }
    await dark.goToView("Cores");
    await dark.hook("probe", { kind: "core-info", core: BROKEN_CORE });
    await dark.waitForSelector(".error .repair__button", 20000);
    await dark.screenshot("error-boundary-dark");
  } finally {
    await dark.stop();
    darkCard.cleanup();
  }
});
