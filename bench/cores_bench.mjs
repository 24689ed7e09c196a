// The Cores view in the real window with 300 inventory cores and 50
// installed: the first screen after choosing the view (inventory cached),
// one keystroke in the search box, and scrolling the lists. Each figure is
// printed beside the same measure on the empty home view's switch, taken in
// the same run, with a met/missed verdict.
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";
import { coresFixtureFiles, startInventoryServer } from "../tests/e2e/cores_fixture.mjs";

const RUNS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (n) => `${n.toFixed(1)} ms`;
const figure = (label, value, reference, referenceLabel, target) => {
  const met = value <= target;
  console.log(`  ${label.padEnd(46)} ${ms(value).padStart(10)}   ${referenceLabel} ${ms(reference).padStart(10)}   target ${target} ms   ${met ? "met" : "missed"}`);
  return met;
};

// Clicks a sidebar entry and waits, frame by frame, until `ready` holds.
const SWITCH = `
  const [view, ready, done] = arguments;
  const started = performance.now();
  document.querySelector('.sidebar__entry[data-view="' + view + '"]').click();
  const check = () => (document.querySelector(ready) ? done(performance.now() - started) : requestAnimationFrame(check));
  requestAnimationFrame(check);`;

// One keystroke: from the input event to the frame after the list shows the new query.
const KEYSTROKE = `
  const [text, done] = arguments;
  const input = document.querySelector(".controls__search-input");
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const started = performance.now();
  set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));`;

// Scrolls the window a step each frame to the end and back; the longest frame.
const SCROLL = `
  const [done] = arguments;
  const frames = [];
  let last = performance.now();
  let down = true;
  window.scrollTo(0, 0);
  const step = () => {
    const now = performance.now();
    frames.push(now - last);
    last = now;
    const end = document.documentElement.scrollHeight - innerHeight;
    if (down && window.scrollY >= end - 1) down = false;
    if ((!down && window.scrollY <= 0) || frames.length > 600) return done(frames.slice(2).sort((a, b) => b - a)[0] ?? 0);
    window.scrollBy(0, down ? 240 : -240);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

const server = await startInventoryServer();
const card = makeFixtureCard(coresFixtureFiles({ extraInstalled: 38 }));
const app = await start({ hosts: { inventory: server.url } });
let allMet = true;
try {
  await app.connect(card.root);
  await app.goToView("Cores");
  await app.waitForSelector('[data-list="available"] .core-item[data-core]', 30000);
  const firstScreen = [];
  const home = [];
  for (let i = 0; i < RUNS; i++) {
    home.push(await app.executeAsync(SWITCH, ["Tessary", ".layout__content > *"]));
    firstScreen.push(await app.executeAsync(SWITCH, ["Cores", '[data-list="installed"] .core-item[data-core]']));
  }
  console.log(`== Cores view: ${server.coreCount} inventory cores, ${await app.execute("return document.querySelectorAll('[data-list=installed] .only-loads-when-shown, [data-list=installed] .core-item').length")} installed (median of ${RUNS})`);
  allMet = figure("first screen after choosing the view", median(firstScreen), median(home), "home view", 300) && allMet;

  const keys = [];
  const clears = [];
  for (const text of ["c", "co", "cor", "core", "core0", "core00", "core007"]) {
    keys.push(await app.executeAsync(KEYSTROKE, [text]));
  }
  for (let i = 0; i < RUNS; i++) clears.push(await app.executeAsync(KEYSTROKE, [""]));
  allMet = figure("one keystroke in the search box", median(keys), median(clears), "clearing", 16) && allMet;

  await app.executeAsync(KEYSTROKE, [""]);
  await app.call("POST", "/timeouts", { script: 60000 });
  const scroll = await app.executeAsync(SCROLL, [], 65000);
  const idle = await app.executeAsync(
    "const [done] = arguments; const t = []; let l = performance.now(); let n = 0; const f = () => { const x = performance.now(); t.push(x - l); l = x; if (++n < 60) requestAnimationFrame(f); else done(t.slice(2).sort((a, b) => b - a)[0]); }; requestAnimationFrame(f);",
  );
  allMet = figure("longest frame while scrolling the lists", scroll, idle, "idle page", 34) && allMet;
} finally {
  await app.stop();
  card.cleanup();
  server.close();
}
process.exit(allMet ? 0 : 1);
