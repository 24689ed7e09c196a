// The Saves view in the real window on a fixture card: the backup at card
// opening, the locations list, the timeline and a restore that puts the
// older bytes back on the card; light and dark.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { zipSync } from "../../frontend/node_modules/fflate/esm/index.mjs";
import { makeFixtureCard, start } from "./harness.mjs";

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
    const [list] = await app.waitFor(async () => {
      const found = await rows(app);
      return found[0]?.text.includes("Backups: 2") && found.length === 3 ? [found] : null;
    });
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
    assert.deepEqual(await app.texts(".save-timeline__platform"), ["Game Boy"]);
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
