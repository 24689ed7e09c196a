// Bad records from outside in the real window: an inventory with malformed
// and repeated entries (the Cores view, the Updates view and a run of the
// native installer), and a card whose cores have missing or broken files (the
// Games view). Each bad record is said in its own place; the rest works.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { strToU8, zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { makeFixtureCard, start } from "./harness.mjs";
import { startInventoryServer } from "./cores_fixture.mjs";

const coreJson = (id, platform, version = "1.0") => {
  const [author, shortname] = id.split(".");
  return JSON.stringify({ core: { metadata: { platform_ids: [platform], shortname, author, version } } });
};
const GAMES_DATA = JSON.stringify({ data: { data_slots: [{ name: "Slot A", required: true, extensions: ["gb"], parameters: "0x0" }] } });

// The inventory's table of entries: what each makes of the lists.
const release = (base, zip, version, platform) => ({ download_url: `${base}/zips/${zip}.zip`, core: { metadata: { version, platform_ids: [platform] } } });
const INVENTORY_ROWS = [
  { why: "a good core", entry: (base) => ({ id: "good.One", releases: [release(base, "good.One", "1.0", "gb")] }) },
  { why: "another good core", entry: (base) => ({ id: "good.Two", releases: [release(base, "good.Two", "2.0", "nes")] }) },
  { why: "the same id again", fault: "entry 3 (good.One): the same id as entry 1", entry: (base) => ({ id: "good.One", releases: [release(base, "ghost", "9.9", "snes")] }) },
  { why: "no id", fault: "entry 4: it has no text `id`", entry: (base) => ({ releases: [release(base, "nameless", "1.0", "gb")] }) },
  { why: "an id that is no text", fault: "entry 5: it has no text `id`", entry: (base) => ({ id: 7, releases: [release(base, "seven", "1.0", "gb")] }) },
  { why: "releases null", fault: "entry 6 (bad.Null): its `releases` is not a list", entry: () => ({ id: "bad.Null", releases: null }) },
  { why: "a release without its zip", fault: "entry 7 (bad.NoUrl): its release 1 has no text `download_url`", entry: () => ({ id: "bad.NoUrl", releases: [{ core: {} }] }) },
  {
    why: "a version that is no text",
    fault: "entry 8 (odd.Version): its release 1's `core.metadata.version` is not of its kind and is left out",
    entry: (base) => ({ id: "odd.Version", releases: [{ ...release(base, "odd.Version", "x", "gb"), core: { metadata: { version: 3, platform_ids: ["gb"] } } }] }),
  },
];
const LISTED = ["good.One", "good.Two", "odd.Version"];
const FAULTS = INVENTORY_ROWS.filter((row) => row.fault).map((row) => row.fault);

// The card's table of cores: what the Games and the Cores view show of each.
// `games` and `cores` give the error of the core's card in that view, and
// whether it offers Repair; a view the row leaves out shows the core working.
const noFile = (id, file) => new RegExp(`^no file found: ".*/Cores/${id.replace(".", "\\.")}/${file.replace(".", "\\.")}"$`);
const NO_IDS = /^Cores\/card\.NoIds\/core\.json: `core\.metadata\.platform_ids` is not a list of platform ids$/;
const CARD_ROWS = [
  { id: "card.Fine", files: { "core.json": coreJson("card.Fine", "gb"), "data.json": GAMES_DATA } },
  { id: "card.NoData", games: { error: noFile("card.NoData", "data.json") }, files: { "core.json": coreJson("card.NoData", "gb") } },
  {
    id: "card.BadData",
    games: { error: /^Failed to parse JSON file Cores\/card\.BadData\/data\.json: /, repair: true },
    files: { "core.json": coreJson("card.BadData", "gb"), "data.json": "{ not json" },
  },
  { id: "card.Slots", games: { error: /^Cores\/card\.Slots\/data\.json: `data\.data_slots` is not a list of slots$/ }, files: { "core.json": coreJson("card.Slots", "gb"), "data.json": '{"data": {"data_slots": "slot"}}' } },
  { id: "card.NoIds", games: { error: NO_IDS }, cores: { error: NO_IDS }, files: { "core.json": '{"core": {"metadata": {"version": "1"}}}', "data.json": GAMES_DATA } },
  { id: "card.NoPlatform", games: { error: /^Missing platform file for: gone$/, repair: false }, files: { "core.json": coreJson("card.NoPlatform", "gone"), "data.json": GAMES_DATA } },
  {
    id: "card.NoCore",
    games: { error: noFile("card.NoCore", "core.json"), repair: true },
    cores: { error: noFile("card.NoCore", "core.json"), repair: true },
    files: { "data.json": GAMES_DATA },
  },
  {
    id: "card.BadCore",
    games: { error: /^Failed to parse JSON file Cores\/card\.BadCore\/core\.json: /, repair: true },
    cores: { error: /^Failed to parse JSON file Cores\/card\.BadCore\/core\.json: key must be a string at line 1 column 3$/, repair: true },
    files: { "core.json": "{ not json", "data.json": GAMES_DATA },
  },
  {
    id: "card.Shape",
    games: { error: /^Cores\/card\.Shape\/core\.json holds no `core\.metadata` record$/, repair: true },
    cores: { error: /^Cores\/card\.Shape\/core\.json holds no `core\.metadata` record$/, repair: true },
    files: { "core.json": '{"core": {"metadata": "gb"}}', "data.json": GAMES_DATA },
  },
  {
    id: "card.Version",
    cores: { error: /^Cores\/card\.Version\/core\.json: `core\.metadata\.version` is not text$/, repair: false },
    games: { error: /^Cores\/card\.Version\/core\.json: `core\.metadata\.version` is not text$/ },
    files: { "core.json": '{"core": {"metadata": {"platform_ids": ["gb"], "version": 3}}}', "data.json": GAMES_DATA },
  },
  // A platform file the card cannot read is left out: the Games view needs it, the Cores view does without.
  { id: "card.BadPlatform", games: { error: /^Missing platform file for: broken$/ }, files: { "core.json": coreJson("card.BadPlatform", "broken"), "data.json": GAMES_DATA } },
  // An icon cut short shows the pixels it has.
  { id: "card.ShortIcon", files: { "core.json": coreJson("card.ShortIcon", "gb"), "data.json": GAMES_DATA, "icon.bin": Buffer.alloc(10, 0xff) } },
];
// Cores of the card that the inventory knows, so their repair can be offered.
const REPAIRABLE = ["card.BadData", "card.NoCore", "card.BadCore", "card.Shape"];

const coreZip = (id) => Buffer.from(zipSync({ [`Cores/${id}/core.json`]: strToU8(coreJson(id, "gb", "1.0")) }));

let servers;
let card;
let app;
let brokenNow = false;

before(async () => {
  servers = await startInventoryServer({
    cores: (base) => [...INVENTORY_ROWS.map((row) => row.entry(base)), ...REPAIRABLE.map((id) => ({ id, releases: [release(base, id, "1.0", "gb")] }))],
    aiReport: {},
    route: (path, response) => {
      // The native run reads the inventory after the page did: a broken one then refuses the run.
      if (brokenNow && path === "/analogue-pocket/api/v3/cores.json") return response.end("<html>down for maintenance</html>"), true;
      const zip = /^\/zips\/(.+)\.zip$/.exec(path);
      if (!zip) return false;
      response.setHeader("content-type", "application/zip");
      response.end(coreZip(zip[1]));
      return true;
    },
  });
  const files = {
    "Platforms/gb.json": JSON.stringify({ platform: { category: "Handheld", name: "Game Boy", manufacturer: "Nintendo", year: 1989 } }),
    "Platforms/broken.json": JSON.stringify({ platform: { category: "Handheld", name: "Broken", manufacturer: "Nobody", year: "last year" } }),
  };
  for (const row of CARD_ROWS) for (const [name, text] of Object.entries(row.files)) files[`Cores/${row.id}/${name}`] = text;
  files["Assets/gb/common/Tetris.gb"] = "game";
  card = makeFixtureCard(files);
  const answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  // The two runs are asked about the missing archive address.
  writeFileSync(answers, JSON.stringify([{ button: "Ok" }, { button: "Ok" }]));
  app = await start({ hosts: { inventory: servers.url }, env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answers } });
  assert.equal(await app.connect(card.root), card.root);
});
after(async () => {
  await app?.stop();
  card?.cleanup();
  servers?.close();
});

const availableCores = () =>
  app.execute(`return [...document.querySelectorAll('[data-list="available"] .core-item[data-core]')].map((e) => e.dataset.core)`);
// A notice of left-out records: `scope` and the notice's kind, as "inventory".
const notice = (scope, kind = "inventory") => `${scope} .faults-notice[data-faults="${kind}"]`;
const faultLines = (scope, kind) => app.execute(`return [...document.querySelectorAll(arguments[0] + " .faults-notice__list li")].map((e) => e.textContent)`, [notice(scope, kind)]);

async function openFaults(scope, kind) {
  await app.waitForSelector(notice(scope, kind), 30000);
  await app.click(`${notice(scope, kind)} .faults-notice__details summary`);
  await app.waitForSelector(`${notice(scope, kind)} .faults-notice__list li`);
}

// Waits for a core's failed card in `scope` and checks its error, its Retry and its Repair.
async function checkFailedCard(scope, id, { error, repair }) {
  const card = `${scope} .core-item--failed[data-core="${id}"]`;
  await app.waitForSelector(card, 20000);
  assert.match(await app.execute("return document.querySelector(arguments[0]).textContent", [`${card} .core-item__error`]), error, id);
  assert.equal(await app.text(`${card} .core-item__retry`), "Retry");
  if (repair !== undefined) {
    await app.waitFor(async () => (await app.execute(`return !!document.querySelector('${card} .repair__button')`)) === repair, 10000);
  }
  return card;
}

test("the Games view shows each core whose files cannot be read with its error in its own place", async () => {
  await app.goToView("Games");
  await app.waitForSelector('.games-item[data-core="card.Fine"] .games-item__count', 30000);
  await app.waitFor(() => app.execute("return !document.querySelector('.games-item--placeholder, .games-item__count--loading')"), 20000);
  for (const row of CARD_ROWS) {
    if (row.games) await checkFailedCard(".games", row.id, row.games);
    else assert.equal(await app.text(`.games-item[data-core="${row.id}"] .games-item__count`), "1 Game", row.id);
  }
  assert.equal(await app.execute("return document.querySelector('.error')"), null);
  await app.screenshot("bad-records-games-light");

  // The missing file put back, Retry reads it again.
  writeFileSync(join(card.root, "Cores/card.NoData/data.json"), GAMES_DATA);
  await app.click('.games-item.core-item--failed[data-core="card.NoData"] .core-item__retry');
  await app.waitForSelector('.games-item[data-core="card.NoData"] .games-item__count', 20000);
});

test("the Cores view shows each installed core whose core.json cannot be read in its own card; the others are listed and open", async () => {
  await app.goToView("Cores");
  const installed = '[data-list="installed"]';
  await app.waitForSelector(`${installed} .cores__heading`, 30000);
  assert.equal(await app.text(`${installed} .cores__heading`), `Installed (${CARD_ROWS.length})`);
  for (const row of CARD_ROWS) {
    if (row.cores) await checkFailedCard(installed, row.id, row.cores);
    else await app.waitForSelector(`${installed} .core-item:not(.core-item--failed)[data-core="${row.id}"] .core-item__version-text`, 20000);
  }
  assert.equal(await app.execute("return document.querySelector('.error')"), null);
  await app.screenshot("bad-records-cores-installed-light");
  assert.equal(await app.execute(`return document.querySelector('${installed} .core-item[data-core="card.BadPlatform"] .core-item__name').textContent`), "BadPlatform");

  // Another core opens as ever.
  await app.click(`${installed} .core-item[data-core="card.ShortIcon"]`);
  await app.waitForSelector('[data-core-page="card.ShortIcon"]', 20000);
  await app.click(".controls__button--back");
  await app.waitForSelector(`${installed} .core-item--failed[data-core="card.NoCore"]`, 20000);

  // Repair brings the missing core.json back from the core's release, and the card reads it.
  await app.click(`${installed} .core-item--failed[data-core="card.NoCore"] .repair__button`);
  await app.waitForSelector(`${installed} .core-item:not(.core-item--failed)[data-core="card.NoCore"] .core-item__version-text`, 30000);
  assert.equal(await app.text(`${installed} .core-item[data-core="card.NoCore"] .core-item__version-text`), "1.0");
  assert.ok(existsSync(join(card.root, "Cores/card.NoCore/core.json")));
});

test("the Cores view lists each usable core once and says which inventory entries it left out", async () => {
  await app.goToView("Cores");
  await app.waitForSelector('[data-list="available"] .cores__heading', 30000);
  await app.waitFor(async () => (await availableCores()).length === LISTED.length, 20000);
  assert.deepEqual((await availableCores()).sort(), [...LISTED].sort());
  assert.equal(await app.text('[data-list="available"] .cores__heading'), `Available (${LISTED.length})`);
  assert.equal(await app.text(`${notice('[data-list="available"]')} .faults-notice__text`), `${FAULTS.length} entries of the core inventory cannot be used as they stand; the other cores are listed.`);
  await openFaults('[data-list="available"]');
  assert.deepEqual(await faultLines('[data-list="available"]'), FAULTS);
  // The first entry of an id is the one shown: its version, not the ghost's.
  assert.equal(await app.text('[data-list="available"] .core-item[data-core="good.One"] .core-item__version-text'), "1.0");
  await app.screenshot("bad-records-cores-light");

  // A query that matches nothing leaves no card behind, and clearing it draws each core once.
  await app.call("POST", `/element/${await app.find(".controls__search-input")}/value`, { text: "zzzz" });
  await app.waitFor(async () => (await availableCores()).length === 0, 10000);
  await app.execute(
    `const input = document.querySelector(".controls__search-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await app.waitFor(async () => (await availableCores()).length === LISTED.length, 10000);
  assert.deepEqual((await availableCores()).sort(), [...LISTED].sort());
});

test("the Updates view counts each usable core once, says what it left out, and the run installs the first entry's release", async () => {
  await app.goToView("Update");
  await app.waitForSelector(".updates__start", 30000);
  await app.waitFor(async () => (await app.texts(".updates__entry")).length === LISTED.length, 20000);
  assert.deepEqual(
    await app.execute("return [...document.querySelectorAll('.updates__entry')].map((e) => e.dataset.kind + ' ' + e.dataset.core)"),
    LISTED.map((id) => `install ${id}`),
  );
  assert.equal(await app.text(".updates__start"), `Update 0 cores & install ${LISTED.length} cores`);
  await openFaults(".updates");
  assert.deepEqual(await faultLines(".updates"), FAULTS);
  // The installed cores whose core.json cannot be read are not compared, and the notice says which.
  const unreadable = CARD_ROWS.filter((row) => row.cores && row.id !== "card.NoCore");
  assert.equal(
    await app.text(`${notice(".updates", "unreadable-cores")} .faults-notice__text`),
    `${unreadable.length} installed cores cannot be read, so they are not checked for updates; the Cores view shows why.`,
  );
  await openFaults(".updates", "unreadable-cores");
  const lines = await faultLines(".updates", "unreadable-cores");
  assert.deepEqual(lines.map((line) => line.split(":")[0]).sort(), unreadable.map((row) => row.id).sort());
  for (const row of unreadable) assert.match(lines.find((line) => line.startsWith(`${row.id}: `)).slice(row.id.length + 2), row.cores.error, row.id);
  assert.equal(await app.execute("return document.querySelector('.error')"), null);
  await app.screenshot("bad-records-updates-light");

  await app.click(".updates__start");
  await app.waitForSelector(".update-run__report", 30000);
  // Read or still being read, a row is as tall: the Close below does not move under the click.
  assert.deepEqual(
    await app.execute("return [...document.querySelectorAll('.update-run__report-cores > li')].map((li) => li.offsetHeight)"),
    LISTED.map(() => 52),
  );
  assert.deepEqual(await app.texts(".update-run__report h3"), ["Updated Cores 0", `Installed Cores ${LISTED.length}`, "Downloaded Files 0"]);
  assert.ok(servers.requests.includes("/zips/good.One.zip"));
  assert.ok(!servers.requests.includes("/zips/ghost.zip"), "the repeated entry's release is never fetched");
  for (const id of LISTED) assert.ok(existsSync(join(card.root, "Cores", id, "core.json")), id);
  assert.equal(await app.execute("return document.querySelector('.update-run__refusal')"), null);
  await app.click(".update-run__close");
  await app.waitForSelector(".updates__start");
});

test("a run the native side refuses says why in the panel", async () => {
  brokenNow = true;
  try {
    await app.click(".updates__start");
    await app.waitForSelector(".update-run__refusal", 30000);
    assert.match(await app.text(".update-run__refusal"), /^The run stopped: error decoding response body: expected value at line 1 column 1/);
    // The phase it stopped in says so; none is left running.
    assert.deepEqual(
      await app.execute("return [...document.querySelectorAll('.update-run__phase')].map((e) => e.className.replace('update-run__phase ', ''))"),
      ["update-run__phase--stopped", "update-run__phase--unstarted", "update-run__phase--unstarted", "update-run__phase--unstarted"],
    );
    assert.equal(await app.text('.update-run__phase[data-phase="zero"]'), "Stopped while finding cores in OpenFPGA library");
    assert.equal(await app.execute("return document.querySelector('.update-run__scene, .update-run__download')"), null);
    await app.screenshot("bad-records-run-refused-light");
    await app.click(".update-run__close");
    await app.waitForSelector(".updates__start");
  } finally {
    brokenNow = false;
  }
});

test("the notices in the dark scheme", async () => {
  const answers = join(mkdtempSync(join(tmpdir(), "tessary-answers-")), "answers.json");
  writeFileSync(answers, JSON.stringify([{ button: "Ok" }]));
  const dark = await start({ env: { GTK_THEME: "Adwaita:dark", TESSARY_AUTOMATION_DIALOG_ANSWERS: answers }, hosts: { inventory: servers.url } });
  try {
    await dark.connect(card.root);
    await dark.goToView("Games");
    await dark.waitForSelector('.games-item.core-item--failed[data-core="card.BadData"] .repair__button', 30000);
    await dark.screenshot("bad-records-games-dark");
    await dark.goToView("Cores");
    await dark.waitForSelector('[data-list="installed"] .core-item--failed[data-core="card.BadCore"] .repair__button', 30000);
    await dark.screenshot("bad-records-cores-installed-dark");
    await dark.waitForSelector(notice('[data-list="available"]'), 30000);
    await dark.click(`${notice('[data-list="available"]')} .faults-notice__details summary`);
    await dark.execute("document.querySelector('[data-list=\"available\"]').scrollIntoView()");
    await dark.screenshot("bad-records-cores-dark");

    await dark.goToView("Update");
    await dark.waitForSelector(".updates__start", 30000);
    brokenNow = true;
    await dark.click(".updates__start");
    await dark.waitForSelector(".update-run__refusal", 30000);
    await dark.screenshot("bad-records-run-refused-dark");
  } finally {
    brokenNow = false;
    await dark.stop();
  }
});
