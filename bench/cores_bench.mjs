// The views in the real window with today's inventory (about 300 cores, 50
// installed) and with four times as many: every view's first screen, on its
// first visit and later; then the Cores view's first screen (inventory
// cached), one keystroke in the search box, and the longest frame while
// scrolling both lists. Each figure is printed beside a reference measured
// the same way in the same run, with a met/missed verdict.
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";
import { coresFixtureFiles, GENERATED, INSTALLED, startInventoryServer } from "../tests/e2e/cores_fixture.mjs";

const RUNS = 7;
const FRAME = 1000 / 60;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (n) => `${n.toFixed(1)} ms`;
const figure = (label, value, reference, referenceLabel, target) => {
  const met = value <= target;
  console.log(
    `  ${label.padEnd(46)} ${ms(value).padStart(10)}   ${referenceLabel.padEnd(18)} ${ms(reference).padStart(10)}   target ${target.toFixed(1)} ms   ${met ? "met" : "missed"}`,
  );
  return met;
};

// Clicks a sidebar entry and waits, frame by frame, until `ready` holds;
// tells too whether the view showed a loader on its way (its data is at hand).
const SWITCH = `
  const [view, ready, done] = arguments;
  const started = performance.now();
  let loader = false;
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType === 1 && (node.matches(".layout__content .loader") || node.querySelector(".loader"))) loader = true;
      }
    }
  });
  observer.observe(document.querySelector(".layout__content"), { subtree: true, childList: true });
  document.querySelector('.sidebar__entry[data-view="' + view + '"]').click();
  const check = () => {
    if (!document.querySelector(ready)) return requestAnimationFrame(check);
    observer.disconnect();
    done({ ms: performance.now() - started, loader });
  };
  requestAnimationFrame(check);`;

// One keystroke, sent as the task right after a frame, as a key press comes.
// The figure is the work it causes up to the frame that shows its result, not
// the wait for the display's next frame: from the input event until both lists
// show the new query and are laid out, plus that frame's own rendering (from
// its animation-frame callback to the first task after it). `ready` tells when
// the page shows the result; the bare text box's result is its own input.
const KEYSTROKE = `
  const [selector, text, listsShow, done] = arguments;
  const input = document.querySelector(selector);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const shown = () => !listsShow || [...document.querySelectorAll("[data-list]")].every((list) => list.dataset.query === text);
  let started = 0;
  let readyAt = 0;
  let frames = 0;
  const observer = new MutationObserver(() => {
    if (readyAt || !shown()) return;
    document.documentElement.getBoundingClientRect();
    readyAt = performance.now();
  });
  observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-query"] });
  const frame = () => {
    frames++;
    if (frames > 600) return done({ work: NaN, frames });
    if (!readyAt) return requestAnimationFrame(frame);
    const rendering = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      observer.disconnect();
      done({ work: readyAt - started + performance.now() - rendering, frames });
    };
    channel.port2.postMessage(0);
  };
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      started = performance.now();
      set.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      if (!listsShow) {
        document.documentElement.getBoundingClientRect();
        readyAt = performance.now();
      }
      requestAnimationFrame(frame);
    };
    channel.port2.postMessage(0);
  });`;

// A text box with nothing behind it, over the page: the floor of one keystroke's frame.
const BARE_BOX = `
  const box = document.createElement("input");
  box.id = "bench-bare-box";
  box.style.cssText = "position:fixed;right:8px;bottom:8px;z-index:100";
  document.body.append(box);`;

// Frame lengths from requestAnimationFrame timestamps while `step` (the body
// of a function of the frame number and a state record) runs each frame,
// until it answers false: the longest, the median and how many went over a
// frame.
const frames = (step) => `
  const [done] = arguments;
  const step = (n, state) => { ${step} };
  const state = {};
  const gaps = [];
  let last = 0;
  let n = 0;
  const frame = (now) => {
    if (last) gaps.push(now - last);
    last = now;
    if (step(n++, state) === false || n > 2000) {
      const sorted = [...gaps].sort((a, b) => a - b);
      return done({ longest: sorted[sorted.length - 1] ?? 0, median: sorted[sorted.length >> 1] ?? 0, over: gaps.filter((gap) => gap > ${FRAME + 1}).length, frames: gaps.length });
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// Down both lists and back up, 150 pixels a frame (9000 pixels a second, a quick fling).
const SCROLL_STEP = `
  if (n === 0) { state.down = true; window.scrollTo(0, 0); return true; }
  const end = document.documentElement.scrollHeight - innerHeight;
  if (state.down && window.scrollY >= end - 1) state.down = false;
  if (!state.down && window.scrollY <= 0) return false;
  window.scrollBy(0, state.down ? 150 : -150);
  return true;`;

// Every view of the sidebar, by its name there.
const VIEWS = ["Tessary", "Games", "Cores", "Update", "Screenshots", "Saves", "Save States", "Platforms", "Palettes", "Firmware", "Fetch", "Plugins", "Settings"];
// A view's first screen: its own content is drawn, no longer the loader
// that stands for the whole view (a part may still show its own loader or
// skeleton); complete: no loader is left in it at all.
const VIEW_SHOWN = `
  const [view, done] = arguments;
  const started = performance.now();
  document.querySelector('.sidebar__entry[data-view="' + view + '"]').click();
  const active = () => document.querySelector('.sidebar__entry[data-view="' + view + '"].sidebar__entry--active');
  const shown = () => active() && document.querySelector(".layout__content > :not(.loader):not(.automation-probe)");
  const complete = () => shown() && !document.querySelector(".layout__content .loader");
  let first = 0;
  const drawnAt = (then) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then(performance.now() - started);
    requestAnimationFrame(() => channel.port2.postMessage(0));
  };
  const check = () => {
    if (performance.now() - started > 60000) return done({ first: first || NaN, complete: NaN });
    if (!first && shown()) drawnAt((ms) => (first = ms));
    if (!complete()) return requestAnimationFrame(check);
    drawnAt((ms) => done({ first: first || ms, complete: ms }));
  };
  requestAnimationFrame(check);`;

// One inventory size: its own server, card and application.
async function measure({ generated, extraInstalled, targets }) {
  const server = await startInventoryServer({ generated });
  const card = makeFixtureCard(coresFixtureFiles({ extraInstalled }));
  // Mesa's shader cache on, as a user has it (the run's own, empty at its
  // start): the model's programs are compiled once, on the first home visit,
  // not again on each later one. The device's own benchmark times that first
  // compile, with the cache off.
  const app = await start({ hosts: { inventory: server.url }, env: { MESA_SHADER_CACHE_DISABLE: "false" } });
  let allMet = true;
  try {
    await app.call("POST", "/timeouts", { script: 300000 });
    await app.connect(card.root);
    // As a user would: the home view shown and settled (its model drawn) before another is chosen.
    await app.waitFor(() => app.execute("return !!document.querySelector('.home__device[data-drawn]')"), 120000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const load = (await import("node:os")).loadavg().map((n) => n.toFixed(1)).join(" ");
    console.log(`== every view's first screen: ${server.coreCount} inventory cores, ${INSTALLED.length + extraInstalled} installed, load ${load}`);
    const firstVisit = new Map();
    for (const view of VIEWS.slice(1)) {
      firstVisit.set(view, await app.executeAsync(VIEW_SHOWN, [view], 65000));
      await app.executeAsync(VIEW_SHOWN, ["Tessary"], 65000);
    }
    // Each later visit comes from another view, the home view's too.
    const returns = new Map(VIEWS.map((view) => [view, []]));
    for (let i = 0; i < 3; i++) {
      for (const view of VIEWS) {
        await app.executeAsync(VIEW_SHOWN, [view === "Tessary" ? "Games" : "Tessary"], 65000);
        returns.get(view).push(await app.executeAsync(VIEW_SHOWN, [view], 65000));
      }
    }
    const later = (view, key) => median(returns.get(view).map((run) => run[key]));
    const reference = later("Games", "first");
    console.log("  (first screen, then complete; later visits are medians of 3)");
    for (const view of VIEWS) {
      // The home view is where the card opens, so it has no first visit of its own.
      const first = firstVisit.get(view);
      const worst = first ? Math.max(first.first, later(view, "first")) : later(view, "first");
      const met = worst <= targets.view;
      allMet &&= met;
      const firstText = first ? `${ms(first.first)} / ${ms(first.complete)}` : "(opens the card)";
      console.log(
        `  ${view.padEnd(12)} first visit ${firstText.padStart(21)}, later ${`${ms(later(view, "first"))} / ${ms(later(view, "complete"))}`.padStart(21)}   games view later ${ms(reference).padStart(9)}   target ${targets.view.toFixed(1)} ms   ${met ? "met" : "missed"}`,
      );
    }

    await app.goToView("Cores");
    await app.waitForSelector('[data-list="available"] .core-item[data-core]', 30000);
    const installedCount = await app.execute("return document.querySelector('[data-list=installed] .cores__heading').textContent.replace(/\\D/g, '')");
    console.log(`== Cores view: ${server.coreCount} inventory cores, ${installedCount} installed (median of ${RUNS})`);

    const firstScreen = [];
    const home = [];
    let loaders = 0;
    for (let i = 0; i < RUNS; i++) {
      home.push((await app.executeAsync(SWITCH, ["Tessary", ".layout__content > *"])).ms);
      const cores = await app.executeAsync(SWITCH, ["Cores", '[data-list="installed"] .core-item[data-core]']);
      firstScreen.push(cores.ms);
      if (cores.loader) loaders++;
    }
    allMet = figure("first screen after choosing the view", median(firstScreen), median(home), "home view", targets.view) && allMet;
    console.log(`    a loader showed in the view on ${loaders} of ${RUNS} returns to it`);

    // Every core's search fields are read before the first keystroke is timed.
    await app.waitFor(() => app.execute("return !document.querySelector('[data-list=installed] .core-item--placeholder')"), 20000);
    const keys = [];
    const shownIn = [];
    for (let round = 0; round < 2; round++) {
      for (const text of ["c", "co", "cor", "core", "core0", "core00", "core007", "core00", "core0", "core", "cor", "co", "c", ""]) {
        const { work, frames: count } = await app.executeAsync(KEYSTROKE, [".controls__search-input", text, true], 65000);
        keys.push(work);
        shownIn.push(count);
      }
    }
    await app.execute(BARE_BOX);
    const bare = [];
    for (let i = 0; i < 2 * RUNS; i++) bare.push((await app.executeAsync(KEYSTROKE, ["#bench-bare-box", "abcdefghijklmn".slice(0, i + 1), false])).work);
    await app.execute("document.getElementById('bench-bare-box').remove()");
    allMet = figure("one keystroke: input to the list's frame", median(keys), median(bare), "bare text box", targets.keystroke) && allMet;
    console.log(
      `    keystrokes: fastest ${ms(Math.min(...keys))}, slowest ${ms(Math.max(...keys))}; shown in the first frame after the input ${shownIn.filter((n) => n === 1).length} of ${shownIn.length} times`,
    );

    const scroll = await app.executeAsync(frames(SCROLL_STEP), [], 300000);
    const idle = await app.executeAsync(frames(`return n <= ${scroll.frames};`), [], 300000);
    allMet = figure("longest frame scrolling both lists", scroll.longest, idle.longest, "idle page", Number(FRAME.toFixed(1))) && allMet;
    console.log(
      `    frames over ${ms(FRAME)}: ${scroll.over} of ${scroll.frames} scrolling (median frame ${ms(scroll.median)}), ${idle.over} of ${idle.frames} idle (median ${ms(idle.median)})`,
    );
  } finally {
    await app.stop();
    card.cleanup();
    server.close();
  }
  return allMet;
}

// Today's inventory, and four times as many cores with four times as many on the card.
let allMet = await measure({ generated: GENERATED, extraInstalled: 38, targets: { view: 300, keystroke: 16 } });
allMet = (await measure({ generated: 4 * (GENERATED + INSTALLED.length + 2) - INSTALLED.length - 2, extraInstalled: 188, targets: { view: 1000, keystroke: 50 } })) && allMet;
process.exit(allMet ? 0 : 1);
