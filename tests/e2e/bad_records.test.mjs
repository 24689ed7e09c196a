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

// The card's table of cores: the error each one's Games item shows.
const CARD_ROWS = [
  { id: "card.Fine", files: { "core.json": coreJson("card.Fine", "gb"), "data.json": GAMES_DATA } },
  { id: "card.NoData", error: /^no file found: ".*\/Cores\/card\.NoData\/data\.json"$/, files: { "core.json": coreJson("card.NoData", "gb") } },
  { id: "card.BadData", error: /^Failed to parse JSON file Cores\/card\.BadData\/data\.json: /, repair: true, files: { "core.json": coreJson("card.BadData", "gb"), "data.json": "{ not json" } },
  { id: "card.Slots", error: /^Cores\/card\.Slots\/data\.json: `data\.data_slots` is not a list of slots$/, files: { "core.json": coreJson("card.Slots", "gb"), "data.json": '{"data": {"data_slots": "slot"}}' } },
  { id: "card.NoIds", error: /^Cores\/card\.NoIds\/core\.json: `core\.metadata\.platform_ids` is not a list of platform ids$/, files: { "core.json": '{"core": {"metadata": {"version": "1"}}}', "data.json": GAMES_DATA } },
  { id: "card.NoPlatform", error: /^Missing platform file for: gone$/, repair: false, files: { "core.json": coreJson("card.NoPlatform", "gone"), "data.json": GAMES_DATA } },
];

const coreZip = (id) => Buffer.from(zipSync({ [`Cores/${id}/core.json`]: strToU8(coreJson(id, "gb", "1.0")) }));

let servers;
let card;
let app;
let brokenNow = false;

before(async () => {
  servers = await startInventoryServer({
    cores: (base) => [...INVENTORY_ROWS.map((row) => row.entry(base)), { id: "card.BadData", releases: [release(base, "card.BadData", "1.0", "gb")] }],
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
  const files = { "Platforms/gb.json": JSON.stringify({ platform: { category: "Handheld", name: "Game Boy", manufacturer: "Nintendo", year: 1989 } }) };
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
const faultLines = (scope) => app.execute(`return [...document.querySelectorAll(arguments[0] + " .inventory-faults__list li")].map((e) => e.textContent)`, [scope]);

async function openFaults(scope) {
  await app.waitForSelector(`${scope} .inventory-faults`, 30000);
  await app.click(`${scope} .inventory-faults__details summary`);
  await app.waitForSelector(`${scope} .inventory-faults__list li`);
}

test("the Games view shows each core whose files cannot be read with its error in its own place", async () => {
  await app.goToView("Games");
  await app.waitForSelector('.games-item[data-core="card.Fine"] .games-item__count', 30000);
  await app.waitFor(() => app.execute("return !document.querySelector('.games-item--placeholder, .games-item__count--loading')"), 20000);
  assert.equal(await app.text('.games-item[data-core="card.Fine"] .games-item__count'), "1 Game");
  for (const row of CARD_ROWS.filter((each) => each.error)) {
    const item = `.games-item--failed[data-core="${row.id}"]`;
    await app.waitForSelector(item, 20000);
    assert.match(await app.execute("return document.querySelector(arguments[0]).textContent", [`${item} .games-item__error`]), row.error, row.id);
    assert.equal(await app.text(`${item} .games-item__retry`), "Retry");
    if (row.repair !== undefined) {
      await app.waitFor(async () => (await app.execute(`return !!document.querySelector('${item} .repair__button')`)) === row.repair, 10000);
    }
  }
  assert.equal(await app.execute("return document.querySelector('.error')"), null);
  await app.screenshot("bad-records-games-light");

  // The missing file put back, Retry reads it again.
  writeFileSync(join(card.root, "Cores/card.NoData/data.json"), GAMES_DATA);
  await app.click('.games-item--failed[data-core="card.NoData"] .games-item__retry');
  await app.waitForSelector('.games-item[data-core="card.NoData"] .games-item__count', 20000);
});

test("the Cores view lists each usable core once and says which inventory entries it left out", async () => {
  await app.goToView("Cores");
  await app.waitForSelector('[data-list="available"] .cores__heading', 30000);
  await app.waitFor(async () => (await availableCores()).length === LISTED.length, 20000);
  assert.deepEqual((await availableCores()).sort(), [...LISTED].sort());
  assert.equal(await app.text('[data-list="available"] .cores__heading'), `Available (${LISTED.length})`);
  assert.equal(await app.text('[data-list="available"] .inventory-faults__text'), `${FAULTS.length} entries of the core inventory cannot be used as they stand; the other cores are listed.`);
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
  assert.equal(await app.execute("return document.querySelector('.error')"), null);
  await app.screenshot("bad-records-updates-light");

  await app.click(".updates__start");
  await app.waitForSelector(".update-run__report", 30000);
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
    await dark.waitForSelector('.games-item--failed[data-core="card.BadData"] .repair__button', 30000);
    await dark.screenshot("bad-records-games-dark");
    await dark.goToView("Cores");
    await dark.waitForSelector('[data-list="available"] .inventory-faults', 30000);
    await dark.click('[data-list="available"] .inventory-faults__details summary');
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
