// The Screenshots view in the real window on a card with 500 screenshots:
// from choosing the view to its first screen of pictures, on the first visit
// after the card was opened (nothing read yet) and on a return visit. Each
// figure is printed beside the empty home view's switch at the same moment
// (the page's first switch, a later one), measured in the same run, with a
// met/missed verdict, and the first visit's phases after it.
import { makeFixtureCard, start, START_URL } from "../tests/e2e/harness.mjs";
import { screenshotFile } from "../tests/e2e/card_media_fixture.mjs";

const SCREENSHOTS = 500;
const RUNS = 5;
const TARGET_MS = 500;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (n) => `${n.toFixed(1)} ms`;
const figure = (label, value, reference) => {
  const met = value <= TARGET_MS;
  console.log(`  ${label.padEnd(46)} ${ms(value).padStart(10)}   home view ${ms(reference).padStart(10)}   target ${TARGET_MS} ms   ${met ? "met" : "missed"}`);
  return met;
};

function cardFiles() {
  const files = {};
  const games = ["Tetris.gb", "Zelda DX.gbc", "Kirby.gb", "Metroid II.gb", "Wario Land.gb"];
  for (let i = 0; i < SCREENSHOTS; i++) {
    const day = String(1 + (i % 28)).padStart(2, "0");
    const month = String(1 + Math.floor(i / 28) % 12).padStart(2, "0");
    const time = String(i).padStart(6, "0");
    const game = games[i % games.length];
    files[`Memories/Screenshots/2024${month}${day}_${time}_${game.split(".")[0]}.png`] = screenshotFile(
      { author: "Spiritualized", core: "GB", game, platform: "Game Boy" },
      [[15, 56, 15], [155, 188, 15]],
      i % 7,
    );
  }
  return files;
}

// Clicks a sidebar entry and waits, frame by frame, until `ready` holds;
// answers the time of that and of the first frame each of `phases` held.
// The checks are written into the script itself: the page's policy lets no
// text be evaluated as a script.
const SWITCH = (ready, phases) => `
  const [view, done] = arguments;
  const isReady = () => { ${ready} };
  const checks = [${Object.entries(phases).map(([name, body]) => `[${JSON.stringify(name)}, () => { ${body} }]`).join(", ")}];
  const seen = {};
  const started = performance.now();
  document.querySelector('.sidebar__entry[data-view="' + view + '"]').click();
  const check = () => {
    const now = performance.now() - started;
    for (const [name, holds] of checks) if (!(name in seen) && holds()) seen[name] = now;
    if (isReady()) done({ ...seen, ready: now });
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

const HOME_READY = "return !!document.querySelector('.layout__content > *')";
const IN_SIGHT = `
  const grid = document.querySelector(".screenshots__grid");
  const inSight = grid ? [...grid.children].filter((cell) => {
    const box = cell.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  }) : [];`;
// Every grid cell in sight shows its decoded picture.
const FIRST_SCREEN = `${IN_SIGHT}
  return inSight.length > 0 && inSight.every((cell) => {
    const img = cell.querySelector(".screenshots__picture img");
    return !!img && img.complete && img.naturalWidth > 0;
  });`;
// Where the time goes before that.
const PHASES = {
  "the old view gone": "return !document.querySelector('.home')",
  "the view in the page": "return !!document.querySelector('.screenshots')",
  "every item in sight read": `${IN_SIGHT}
    return inSight.length > 0 && inSight.every((cell) => !!cell.querySelector(".screenshots__picture img"));`,
};

const card = makeFixtureCard(cardFiles());
const app = await start();
let allMet = true;
try {
  await app.call("POST", "/window/rect", { width: 1280, height: 860 });
  const home = [];
  const first = [];
  const again = [];
  const homeAgain = [];
  let shown = 0;
  const switchTo = async (view, ready, phases = {}) => app.executeAsync(SWITCH(ready, phases), [view]);
  for (let i = 0; i < RUNS; i++) {
    // A fresh page each run: the first visit reads everything anew.
    await app.call("POST", "/url", { url: START_URL });
    await app.connect(card.root);
    // As a user would, choose the view once the start-up reads are done.
    await app.executeAsync("const [done] = arguments; setTimeout(() => done(true), 1500);");
    home.push((await switchTo("Tessary", HOME_READY)).ready);
    first.push(await switchTo("Screenshots", FIRST_SCREEN, PHASES));
    shown = await app.execute("return document.querySelectorAll('.screenshots__grid .screenshots__picture img').length");
    homeAgain.push((await switchTo("Tessary", HOME_READY)).ready);
    again.push((await switchTo("Screenshots", FIRST_SCREEN)).ready);
  }
  console.log(`== Screenshots view: ${SCREENSHOTS} screenshots on the card, ${shown} pictures on the first screen (median of ${RUNS})`);
  allMet = figure("first screen, first visit after opening the card", median(first.map((run) => run.ready)), median(home)) && allMet;
  allMet = figure("first screen, return visit", median(again), median(homeAgain)) && allMet;
  // Read at frames, so each is up to a frame late.
  console.log("  first visit, from the click to:");
  for (const phase of Object.keys(PHASES)) {
    const times = first.map((run) => run[phase]).filter((time) => time !== undefined);
    console.log(`    ${phase.padEnd(44)} ${times.length ? ms(median(times)).padStart(10) : "-".padStart(10)}`);
  }
} finally {
  await app.stop();
  card.cleanup();
}
process.exit(allMet ? 0 : 1);
