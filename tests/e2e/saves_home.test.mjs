// The Saves and home views in the real window on a fixture card. Saves: the
// backup at card opening, the locations list, the timeline and a restore
// that puts the older bytes back on the card. Home: the news feed, releases,
// change log, sponsors and firmware from loopback servers, and the handheld.
// Light and dark.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { listenHttps, makeFixtureCard, start } from "./harness.mjs";
import { decodePng, encodeRgbPng } from "./png.mjs";

const TETRIS_OLD = Buffer.from("tetris: level 3");
const TETRIS_NOW = Buffer.from("tetris: level 9, high score");
const ZELDA = Buffer.from("zelda: four hearts");
const DAY = 24 * 3600;

const platform = (name) => JSON.stringify({ platform: { category: "Handheld", name, manufacturer: "Maker", year: 1989 } });

// A backup written some days ago, as the application names and dates them.
function oldBackup(folder, seconds, files) {
  const name = `tessary-save-backup__${seconds}.zip`;
  const path = join(folder, name);
  writeFileSync(path, zipSync(files, { mtime: new Date(seconds * 1000) }));
  utimesSync(path, seconds, seconds);
  return name;
}

let outside;
let answers;
let backups;
let notAFolder;
let card;

// The next native dialogs are answered with these, in order.
const answerDialogs = (...list) => writeFileSync(answers, JSON.stringify(list));

before(() => {
  outside = mkdtempSync(join(tmpdir(), "tessary-saves-"));
  answers = join(outside, "dialog-answers.json");
  answerDialogs();
  backups = mkdtempSync(join(outside, "backups-"));
  notAFolder = join(outside, "a-file");
  writeFileSync(notAFolder, "not a folder");
  const now = Math.floor(Date.now() / 1000);
  oldBackup(backups, now - 3 * DAY, { "gb/Tetris.sav": TETRIS_OLD, "gba/Zelda.sav": ZELDA });
  card = makeFixtureCard({
    "Saves/gb/Tetris.sav": TETRIS_NOW,
    "Saves/gba/Zelda.sav": ZELDA,
    "Platforms/gb.json": platform("Game Boy"),
    "Platforms/gba.json": platform("Game Boy Advance"),
    "tessary.json": JSON.stringify({
      version: "7.2.1",
      colour: "indigo",
      archive_url: null,
      saves: [
        { type: "zip", backup_location: backups, backup_count: 6 },
        { type: "zip", backup_location: join(outside, "unplugged-drive"), backup_count: 6 },
        { type: "zip", backup_location: notAFolder, backup_count: 6 },
      ],
      hidden_cores: [],
      plugins: [],
    }),
  });
});

after(() => {
  card?.cleanup();
  rmSync(outside, { recursive: true, force: true });
});

const archives = () => readdirSync(backups).filter((name) => name.startsWith("tessary-save-backup__")).sort();

async function openSaves(env = {}) {
  const app = await start({ env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers, ...env } });
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  assert.equal(await app.connect(card.root), card.root);
  await app.goToView("Saves");
  await app.waitForSelector(".backup-location__facts");
  return app;
}

const rows = (app) =>
  app.execute(
    `return [...document.querySelectorAll(".backup-location")].map((row) => ({
       path: row.querySelector(".backup-location__path").innerText,
       text: row.innerText,
       buttons: [...row.querySelectorAll("button")].map((b) => b.innerText),
     }))`,
  );

// Each save's bars as "label:crc", by the save's path.
const bars = (app) =>
  app.execute(
    `return Object.fromEntries([...document.querySelectorAll(".save-timeline__save")].map((save) => [
       save.querySelector(".save-timeline__path").innerText,
       [...save.querySelectorAll(".save-timeline__bar")].map((bar) => bar.innerText + ":" + bar.dataset.crc),
     ]))`,
  );

test("opening the card backs up every location, shows each row's state, and a restore brings an older save back", async () => {
  const app = await openSaves();
  try {
    await app.waitFor(() => archives().length === 2, 20000);
    // Each location's state arrives when its own backup attempt has ended.
    const [list] = await app.waitFor(async () => {
      const found = await rows(app);
      const settled = found.length === 3 && found[0].text.includes("Backups: 2") && /Not found/.test(found[1].text) && /Not a directory/.test(found[2].text);
      return settled ? [found] : null;
    }, 20000);
    assert.match(list[0].text, /Last Backup: .+\nOldest Backup: .+/);
    assert.deepEqual(list[0].buttons, ["Remove Location", "View Saves"]);
    // A folder that is not there is quiet; one that cannot take a backup says why.
    assert.match(list[1].text, /Not found/);
    assert.deepEqual(list[1].buttons, ["Remove Location"]);
    assert.match(list[2].text, /Not a directory/);
    assert.deepEqual(list[2].buttons, ["Remove Location", "Retry"]);
    await app.screenshot("saves-locations-light");

    await app.click(".backup-location .button--primary");
    await app.waitForSelector(".save-timeline__bar");
    await app.waitFor(async () => (await app.texts(".save-timeline__platform")).join() === "Game Boy");
    assert.deepEqual(Object.keys(await bars(app)), ["gb/Tetris.sav"]);
    await app.click(".controls__checkbox");
    await app.waitFor(async () => Object.keys(await bars(app)).length === 2);
    const shown = await bars(app);
    assert.equal(shown["gb/Tetris.sav"].length, 2);
    assert.match(shown["gb/Tetris.sav"][0], /^Older:/);
    assert.match(shown["gb/Tetris.sav"][1], /^Current:/);
    assert.equal(shown["gba/Zelda.sav"].length, 1, "an unchanged save is one bar over every column");
    assert.equal(await app.execute("return document.querySelectorAll('.save-timeline__date').length"), 2);
    await app.screenshot("saves-timeline-light");

    const olderCrc = shown["gb/Tetris.sav"][0].split(":")[1];
    answerDialogs({ button: "Yes" });
    await app.click("button.save-timeline__bar--older");
    await app.waitFor(() => readFileSync(join(card.root, "Saves/gb/Tetris.sav")).equals(TETRIS_OLD), 20000);
    await app.waitFor(async () => (await bars(app))["gb/Tetris.sav"].includes(`Current:${olderCrc}`), 20000);
  } finally {
    await app.stop();
  }
});

test("a restore answered No leaves the card as it was; the dark screens", async () => {
  const before = readFileSync(join(card.root, "Saves/gb/Tetris.sav"));
  const app = await openSaves({ GTK_THEME: "Adwaita:dark" });
  try {
    assert.equal(await app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    await app.waitFor(async () => /Backups: [1-9]/.test((await rows(app))[0]?.text));
    await app.screenshot("saves-locations-dark");
    await app.click(".backup-location .button--primary");
    await app.waitForSelector("button.save-timeline__bar");
    answerDialogs({ button: "No" });
    await app.click("button.save-timeline__bar");
    await app.waitFor(() => readFileSync(answers, "utf8") === "[]");
    assert.ok(readFileSync(join(card.root, "Saves/gb/Tetris.sav")).equals(before));
    await app.screenshot("saves-timeline-dark");
  } finally {
    await app.stop();
  }
});

test("a location is added through the folder picker and backed up at once; removing one keeps its archives", async () => {
  const added = mkdtempSync(join(outside, "added-"));
  const app = await openSaves();
  try {
    answerDialogs({ paths: [added] });
    await app.click(".controls__button");
    await app.waitFor(async () => (await rows(app)).some((row) => row.path === added && row.text.includes("Backups: 1")), 20000);
    const row = (await rows(app)).find((r) => r.path === added);
    const [last, oldest] = row.text.match(/Last Backup: (.+)\nOldest Backup: (.+)/).slice(1);
    assert.equal(last, oldest);
    assert.equal(readdirSync(added).length, 1);
    const config = () => JSON.parse(readFileSync(join(card.root, "tessary.json"), "utf8")).saves;
    assert.deepEqual(config().at(-1), { type: "zip", backup_location: added, backup_count: 6 });

    answerDialogs({ button: "Ok" });
    const index = (await rows(app)).findIndex((r) => r.path === added);
    await app.execute(`document.querySelectorAll(".backup-location")[${index}].querySelector(".button--danger").click()`);
    await app.waitFor(async () => !(await rows(app)).some((r) => r.path === added));
    await app.waitFor(() => !config().some((l) => l.backup_location === added));
    assert.equal(readdirSync(added).length, 1, "the archives stay on disk");
  } finally {
    await app.stop();
  }
});

// The outside services of the home view on one loopback server: the feed
// (read natively), the firmware list, and what the page reads itself.
// A word or an address far wider than any text box: it must wrap, not run out of sight.
const LONG_WORD = "Supercalifragilistic".repeat(20);
const LONG_URL = `https://example.test/${"a-very-long-path-segment/".repeat(16)}`;
const NEWS = Array.from({ length: 9 }, (_, i) => ({
  title: `Core ${i + 1} 1.${i}.0`,
  core: `author${i}.Core${i}`,
  date: new Date(Date.UTC(2024, 4, 20 - i, 9, 30)).toUTCString(),
}));
NEWS.push({ title: `Core ${LONG_WORD}`, core: "author9.Core9", date: new Date(Date.UTC(2024, 4, 1, 9, 30)).toUTCString() });
const CHANGELOG = `# Changelog

## 7.10.0 - 2024-05-20

- Saves keep their history <img src="https://img.test/shot.png">
- Read the [notes](https://example.test/notes) <span onmouseover="window.pwned = true">here</span>
- ${LONG_WORD} at ${LONG_URL}

<script>window.pwned = true</script>

**Full Changelog**: https://example.test/compare/7.9.3...7.10.0
`;

function startHomeServices() {
  const rss = `<?xml version="1.0"?><rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel><title>Feed</title>${NEWS.map(
    (item) =>
      `<item><title>${item.title}</title><pubDate>${item.date}</pubDate><category>cores</category><category>update</category><category>${item.core}</category><content:encoded>&lt;b&gt;new&lt;/b&gt;</content:encoded></item>`,
  ).join("")}</channel></rss>`;
  let base;
  const hosted = listenHttps((request, response) => {
    const path = new URL(request.url, base).pathname;
    const routes = {
      "/analogue-pocket/feed.xml": () => rss,
      "/support/pocket/firmware/list": () =>
        JSON.stringify([{ version: "2.3", product: "pocket", publishedAt: "2024-09-01T10:00:00Z", url: `${base}/v/2.3` }]),
      "/repos/tessary/tessary/releases": () =>
        JSON.stringify([
          { tag_name: "v7.9.3", html_url: `${base}/r/7.9.3`, published_at: "2024-01-01T00:00:00Z" },
          { tag_name: "v7.10.0", html_url: `${base}/r/7.10.0`, published_at: "2024-05-20T00:00:00Z" },
        ]),
      "/tessary/tessary/main/CHANGELOG.md": () => CHANGELOG,
      "/tessary/sponsors.json": () => JSON.stringify({ count: 1234 }),
    };
    if (!routes[path]) {
      response.statusCode = 404;
      response.end();
      return;
    }
    response.end(routes[path]());
  });
  return hosted.then((services) => {
    base = services.url;
    return services;
  });
}

// Software WebGL under Xvfb: wait until the device's area holds a shaded
// model. While the shaders compile the page may not answer in time; ask again.
async function waitForDevice(app, name) {
  await app.waitForSelector(".home__device canvas", 30000);
  await app.waitFor(async () => {
    try {
      const file = await app.screenshot(name);
      const image = decodePng(readFileSync(file));
      const [x0, y0, w, h] = await app.execute(
        "const r = document.querySelector('.home__device').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)",
      );
      const seen = new Set();
      for (let y = y0 + h / 4; y < y0 + (3 * h) / 4; y += 3)
        for (let x = x0 + w / 3; x < x0 + (2 * w) / 3; x += 3) seen.add(image.pixel(Math.round(x), Math.round(y)).join());
      return seen.size > 60;
    } catch (error) {
      if (!/timeout/i.test(error.message)) throw error;
      return false;
    }
  }, 180000);
}

async function openHome(services, env = {}, screenshot = encodeRgbPng(160, 144, (x, y) => [x, y, (x * y) % 256])) {
  const home = makeFixtureCard({
    "tessary.json": JSON.stringify({ version: "7.2.1", colour: "indigo", button_colour: "yellow", archive_url: null, saves: [], hidden_cores: [], plugins: [] }),
    "Memories/Screenshots/20240101_101010_Tetris.png": screenshot,
  });
  const hosts = { news_feed: services.url, firmware: services.url, code_hosting_api: services.url, code_hosting_raw: services.url, maker_pages: services.url };
  const app = await start({ env, hosts });
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  assert.equal(await app.connect(home.root), home.root);
  return { app, home };
}

test("the home view: version, update and firmware notices, sponsors, the change log made safe, and the news strip", async () => {
  const services = await startHomeServices();
  const { app, home } = await openHome(services);
  try {
    assert.equal(await app.text(".home__title"), "Tessary");
    assert.equal(await app.text(".home__version"), "v7.2.1");
    await app.waitForSelector(".home__notice--update");
    assert.equal(await app.text(".home__notice--update"), "Update Available! v7.10.0");
    await app.waitForSelector(".home__notice--firmware", 20000);
    assert.equal(await app.text(".home__notice--firmware"), "New Pocket Firmware v2.3 available");
    await app.waitFor(async () => (await app.text(".home__sponsor-link")) === "Join 1,234 people in sponsoring via GitHub");

    await app.waitFor(async () => (await app.execute("return document.querySelectorAll('.news-feed__item').length")) === NEWS.length, 20000);
    assert.deepEqual((await app.texts(".news-feed__title")).slice(0, 2), ["Core 1 1.0.0", "Core 2 1.1.0"]);
    assert.equal(
      await app.execute("return [...document.querySelectorAll('.news-feed__title')].every((title) => title.scrollWidth <= title.clientWidth)"),
      true,
      "a long word in a news title wraps inside its card",
    );
    assert.match(await app.text(".news-feed__updated"), /^Last updated less than one minute ago$/);
    // A vertical wheel over the strip moves it sideways, and not the page.
    const moved = await app.execute(
      `const strip = document.querySelector(".news-feed__strip");
       strip.dispatchEvent(new WheelEvent("wheel", { deltaY: 300, bubbles: true, cancelable: true }));
       return [strip.scrollLeft, window.scrollY];`,
    );
    assert.ok(moved[0] > 0, "the strip scrolled sideways");
    assert.equal(moved[1], 0);
    await app.execute(`document.querySelector(".news-feed__strip").scrollLeft = 0`);
    await waitForDevice(app, "home-light");

    await app.click(".home__whats-new");
    await app.waitForSelector(".changelog__text h3");
    const changelog = await app.execute(
      `const text = document.querySelector(".changelog__text");
       return { headings: [...text.querySelectorAll("h1, h2, h3")].map((h) => h.tagName + ":" + h.innerText),
                text: text.innerText, scripts: text.querySelectorAll("script, [onmouseover]").length,
                links: [...text.querySelectorAll(".link")].map((l) => l.title), images: [...text.querySelectorAll("img")].map((i) => i.getAttribute("src")),
                pwned: window.pwned === true }`,
    );
    assert.deepEqual(changelog.headings, ["H3:7.10.0 2024-05-20"]);
    assert.doesNotMatch(changelog.text, /Full Changelog|# Changelog/);
    assert.deepEqual(changelog.images, ["https://img.test/shot.png"]);
    assert.equal(changelog.scripts, 0);
    assert.deepEqual(changelog.links, ["https://example.test/notes", LONG_URL]);
    assert.equal(changelog.pwned, false);
    // Every line of the text stays within the dialog's width.
    assert.deepEqual(
      await app.execute(`const text = document.querySelector(".changelog__text"); return [text.scrollWidth <= text.clientWidth, text.innerText.includes(arguments[0])]`, [LONG_WORD]),
      [true, true],
    );
    await app.screenshot("home-changelog-light");
    await app.click(".changelog .button--primary");
    await app.waitFor(async () => !(await app.execute("return !!document.querySelector('.changelog')")));

    await app.click(".news-feed__item--link");
    await app.waitFor(async () => (await app.texts(".sidebar__entry--active")).map((t) => t.trim()).join() === "Cores");
  } finally {
    await app.stop();
    home.cleanup();
    services.close();
  }
});

test("the connect screen lists the news without links, dated in the chosen language", async () => {
  const services = await startHomeServices();
  const app = await start({ env: { LANG: "de_DE.UTF-8", LC_ALL: "", LC_MESSAGES: "", TZ: "UTC" }, hosts: { news_feed: services.url } });
  try {
    await app.waitForSelector(".connect__button");
    await app.waitFor(async () => (await app.execute("return document.querySelectorAll('.connect .news-feed__item').length")) === NEWS.length, 20000);
    assert.deepEqual((await app.texts(".connect .news-feed__title")).slice(0, 2), ["Core 1 1.0.0", "Core 2 1.1.0"]);
    // German dates once the German texts are in, as the interface's language formats them.
    await app.waitFor(async () => (await app.text(".connect__button")) === "Mit Pocket / SD-Karte verbinden");
    await app.waitFor(async () => (await app.texts(".connect .news-feed__date"))[0] === "20.05.2024 · 09:30");
    assert.equal(await app.execute("return document.querySelectorAll('.connect .news-feed__item--link, .connect .news-feed__item[role=link]').length"), 0);
    await app.execute("document.querySelector('.connect .news-feed__item').click()");
    assert.equal(await app.execute("return !!document.querySelector('.connect__button') && !document.querySelector('.sidebar')"), true);
    await app.execute("document.querySelector('.connect__news').scrollIntoView({ block: 'end' })");
    await app.screenshot("connect-news-german-light");
  } finally {
    await app.stop();
    services.close();
  }
});

test("the home view offline keeps its own parts and shows where the outside ones failed; dark", async () => {
  const { app, home } = await openHome({ url: "https://127.0.0.1:9" }, { GTK_THEME: "Adwaita:dark" });
  try {
    await app.waitFor(async () => (await app.text(".home__sponsor-link")) === "Join 0 people in sponsoring via GitHub", 20000);
    await app.waitForSelector(".home__notices .error");
    assert.equal(await app.execute("return document.querySelector('.home__notice--firmware')"), null);
    // The feed's command answers an unreachable host with no news: the strip's place says so.
    await app.waitForSelector(".home__news .error");
    assert.equal(await app.text(".home__news .error__message"), "No news could be read from https://127.0.0.1:9");
    assert.equal(await app.execute("return document.querySelector('.news-feed__updated')"), null);
    assert.equal(await app.text(".home__version"), "v7.2.1");
    await waitForDevice(app, "home-offline-dark");
  } finally {
    await app.stop();
    home.cleanup();
  }
});

// A machine whose WebGL cannot make a context: the model's box says so with
// Retry in sight, within its own bounds, and the rest of the view stays.
test("the home view without WebGL shows the model's error inside its own box", async () => {
  const { app, home } = await openHome({ url: "https://127.0.0.1:9" });
  try {
    await app.execute(`
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return /webgl/i.test(type) ? null : getContext.call(this, type, ...rest);
      };`);
    // The patch reaches models made from now on: open the view afresh.
    await app.goToView("Palettes");
    await app.goToView("Tessary");
    await app.waitForSelector(".home__device .error");
    assert.match(await app.text(".home__device .error__message"), /WebGL/);
    const boxes = await app.execute(`
      const rect = (selector) => { const r = document.querySelector(selector).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
      return { device: rect(".home__device"), error: rect(".home__device .error"), buttons: rect(".home__device .error__buttons"), news: rect(".home__news") };`);
    const inside = (inner, outer) => inner[0] >= outer[0] - 0.5 && inner[1] >= outer[1] - 0.5 && inner[2] <= outer[2] + 0.5 && inner[3] <= outer[3] + 0.5;
    assert.ok(inside(boxes.error, boxes.device), `the error ${boxes.error} stays inside the model's box ${boxes.device}`);
    assert.ok(inside(boxes.buttons, boxes.device), "its buttons are in sight inside the box");
    assert.ok(boxes.news[1] >= boxes.device[3], "the news below starts under the box");
    assert.equal(await app.text(".home__title"), "Tessary");
    await app.screenshot("home-no-webgl");
  } finally {
    await app.stop();
    home.cleanup();
  }
});

// The screenshot read from the card goes the home view's own way (a decoded
// bitmap, not an image element): red sky over green ground must stay so.
test("the home view's handheld shows the card's screenshot the right way up", async () => {
  const shot = encodeRgbPng(160, 144, (x, y) => (y < 72 ? [230, 30, 30] : [30, 200, 40]));
  const { app, home } = await openHome({ url: "https://127.0.0.1:9" }, {}, shot);
  try {
    await app.waitForSelector(".home__device canvas", 30000);
    const box = await app.execute(
      "const r = document.querySelector('.home__device').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)",
    );
    // Mean height of the red and of the green pixels inside the device's area.
    const heights = async () => {
      const image = decodePng(readFileSync(await app.screenshot("home-screenshot-upright")));
      const [x0, y0, w, h] = box;
      const found = { red: [0, 0], green: [0, 0] };
      for (let y = y0; y < y0 + h; y += 2)
        for (let x = x0; x < x0 + w; x += 2) {
          const [r, g, b] = image.pixel(x, y);
          const colour = r > g + 90 && r > b + 90 ? "red" : g > r + 80 && g > b + 80 ? "green" : null;
          if (colour) found[colour] = [found[colour][0] + 1, found[colour][1] + y];
        }
      return found;
    };
    const found = await app.waitFor(async () => {
      try {
        const seen = await heights();
        return seen.red[0] > 100 && seen.green[0] > 100 ? seen : null;
      } catch (error) {
        if (!/timeout/i.test(error.message)) throw error;
        return null;
      }
    }, 180000);
    const [red, green] = [found.red[1] / found.red[0], found.green[1] / found.green[0]];
    assert.ok(red < green, `red sky above green ground, red at y ${red.toFixed(0)}, green at y ${green.toFixed(0)}`);
  } finally {
    await app.stop();
    home.cleanup();
  }
});
