// The 3D handheld in the real window (software WebGL under Xvfb), each figure
// beside a reference drawn the same way in the same run: time to the first
// drawn frame (an empty WebGL canvas's), the longest task of the page's
// thread once the model is drawn (the same page with an empty canvas),
// leaving the home view (the same switch from a view without the model),
// frames per second at each quality level and where the adaptive quality
// settles (an empty canvas's frame rate).
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";
import { encodeRgbPng } from "../tests/e2e/png.mjs";

const BOX = "480x560"; // about the model's share of the connect screen
const SAMPLE_MS = 5000;
const ADAPTIVE_MS = 30000;
const TASKS_MS = 20000;
const RUNS = 3;
const TARGETS = { firstFrameMs: 1500, fps: 30, taskMs: 50, leaveMs: 300 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const verdict = (met) => (met ? "met" : "MISSED");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((n) => n.toFixed(1)).join(" ");
let missed = false;
const judge = (met) => {
  missed ||= !met;
  return verdict(met);
};

// Two screenshots of the card, as the home view's screen shows them by turns.
const shot = (colour) => `data:image/png;base64,${encodeRgbPng(160, 144, (x, y) => (y < 72 ? colour : [40, 150, 60])).toString("base64")}`;
const SHOTS = [shot([220, 40, 30]), shot([90, 160, 235])];

// The page's thread: a timer every 10 ms, and each one that came late by more
// than a task's length is a task that held the thread (its start and length).
const HEARTBEAT = `
  window.__tasks = [];
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (now - last > 10 + ${TARGETS.taskMs}) window.__tasks.push([last, now - last - 10]);
    last = now;
    setTimeout(beat, 10);
  };
  setTimeout(beat, 10);`;

async function openDevice(app, params) {
  const query = new URLSearchParams({ size: BOX, ...params });
  for (const picture of params.shots ?? []) query.append("shot", picture);
  query.delete("shots");
  await app.call("POST", "/url", { url: `tessary://localhost/__device?${query}` });
  await app.execute(HEARTBEAT);
  return app.waitFor(
    () => app.execute("const f = window.__devicePreview; return f && (f.error || f.firstFrameAt) ? f : null"),
    120000,
  );
}

async function framesPerSecond(app, ms) {
  const [n0, t0] = await app.execute("return [window.__devicePreview.frames, performance.now()]");
  await sleep(ms);
  const [n1, t1] = await app.execute("return [window.__devicePreview.frames, performance.now()]");
  return ((n1 - n0) * 1000) / (t1 - t0);
}

// An empty canvas of the same box in place of the page's body, as `canvas`
// and its `gl`.
const [width, height] = BOX.split("x").map(Number);
const EMPTY_CANVAS = `
  document.body.replaceChildren();
  const canvas = document.createElement("canvas");
  canvas.width = ${width} * devicePixelRatio; canvas.height = ${height} * devicePixelRatio;
  canvas.style.cssText = "width:${width}px;height:${height}px";
  document.body.append(canvas);
  const gl = canvas.getContext("webgl2");`;

// An empty canvas of the same box on a fresh page, cleared every frame: its
// first frame after the page is shown, then its frame rate.
async function emptyCanvas(app, sampleMs) {
  await app.call("POST", "/url", { url: "tessary://localhost/__device?model=none" });
  await app.execute(HEARTBEAT);
  await app.call("POST", "/timeouts", { script: sampleMs + 30000 });
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const started = performance.now();
     ${EMPTY_CANVAS}
     let frames = 0, t0 = 0, first = 0;
     function frame(now) {
       gl.clearColor(frames % 2, 0.5, 0.5, 1); gl.clear(gl.COLOR_BUFFER_BIT);
       if (!first) setTimeout(() => (first = performance.now() - started));
       if (!t0) t0 = now; else frames++;
       if (now - t0 < ${sampleMs}) requestAnimationFrame(frame);
       else done({ firstFrame: first, fps: frames * 1000 / (now - t0) });
     }
     requestAnimationFrame(frame);`,
    [],
    sampleMs + 35000,
  );
}

// The tasks of the same page with an empty canvas cleared every frame, over `ms`.
async function emptyCanvasTasks(app, ms) {
  await app.call("POST", "/url", { url: "tessary://localhost/__device?model=none" });
  await app.execute(HEARTBEAT);
  await app.execute(`${EMPTY_CANVAS}
    let frames = 0;
    const frame = () => { gl.clearColor(frames++ % 2, 0.5, 0.5, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame); };
    requestAnimationFrame(frame);`);
  return heldTasks(app, ms);
}

// The page processes under the application's driver.
function webProcesses(pid) {
  let children = [];
  try {
    children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
  const own = (child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  };
  return [...children.filter(own), ...children.flatMap(webProcesses)];
}

// The scheduler's account of each page process's main thread every 2 ms over
// `ms`: [wall-clock ms, ns run, ns waited runnable for a CPU]. A child
// process, so this one's event loop stays free.
const SAMPLER = `
  const { readFileSync } = await import("node:fs");
  const [pids, ms] = [JSON.parse(process.argv[1]), Number(process.argv[2])];
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const samples = Object.fromEntries(pids.map((pid) => [pid, []]));
  for (const end = performance.now() + ms; performance.now() < end; Atomics.wait(pause, 0, 0, 2)) {
    const at = performance.timeOrigin + performance.now();
    for (const pid of pids) {
      try {
        const [run, waited] = readFileSync("/proc/" + pid + "/task/" + pid + "/schedstat", "utf8").split(" ").map(Number);
        samples[pid].push([at, run, waited]);
      } catch {}
    }
  }
  process.stdout.write(JSON.stringify(samples));`;

function sampleSchedulers(pids, ms) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ["--input-type=module", "-e", SAMPLER, JSON.stringify(pids), String(ms)], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`the sampler ended with ${code}`))));
  });
}

// A field of the samples at wall-clock time `at`, interpolated.
function sampledAt(samples, at, field) {
  const after = samples.findIndex(([t]) => t >= at);
  if (after <= 0) return samples[after === 0 ? 0 : samples.length - 1][field];
  const [t0, ...a] = samples[after - 1];
  const [t1, ...b] = samples[after];
  return a[field - 1] + ((b[field - 1] - a[field - 1]) * (at - t0)) / (t1 - t0);
}

// The tasks of the page's thread over `ms` from now, after `since` (page
// time). On a loaded machine a timer also comes late while the page's thread
// waits its turn for a CPU: that wait, as the scheduler counts it, is no
// task of the page and is taken out of each task's length.
async function heldTasks(app, ms, since = 0) {
  const samples = await sampleSchedulers(webProcesses(app.driver.pid), ms);
  const origin = await app.execute("return performance.timeOrigin");
  const tasks = (await app.execute("return window.__tasks")).filter(([at]) => at >= since);
  // The page's process is the one whose main thread ran the most.
  const ran = (list) => (list.length ? list[list.length - 1][1] - list[0][1] : -1);
  const page = Object.values(samples).sort((a, b) => ran(b) - ran(a))[0] ?? [];
  const held = tasks.map(([at, length]) => {
    if (page.length < 2) return { length, waited: 0 };
    const [from, to] = [origin + at, origin + at + length + 10];
    const waited = Math.min(length, (sampledAt(page, to, 2) - sampledAt(page, from, 2)) / 1e6);
    return { length: length - waited, waited };
  });
  const longest = held.reduce((most, task) => (task.length > most.length ? task : most), { length: 0, waited: 0 });
  return { longest: longest.length, waited: longest.waited, count: held.filter((task) => task.length > TARGETS.taskMs).length, sampled: page.length >= 2 };
}

// Tasks of the page's thread after the model's first frame, over `ms`.
async function tasksAfterFirstFrame(app, params, ms) {
  const { firstFrameAt, error } = await openDevice(app, params);
  if (error) throw new Error(error);
  return heldTasks(app, ms, firstFrameAt);
}

const app = await start();
try {
  console.log(`== 3D device (model box ${BOX} px, software GL), load ${load()}`);
  const reference = await emptyCanvas(app, SAMPLE_MS);
  console.log(`  reference: empty WebGL canvas of the same box ${reference.fps.toFixed(1)} fps, first frame ${reference.firstFrame.toFixed(0)} ms`);

  // A first start: no stored level, so the model starts where this renderer holds.
  const first = [];
  const emptyFirst = [];
  let startLevel;
  for (let run = 0; run < RUNS; run++) {
    const figures = await openDevice(app, { move: "spin", random: "15000" });
    first.push(figures.firstFrameAt - figures.mountedAt);
    startLevel = figures.startLevel;
    emptyFirst.push((await emptyCanvas(app, 200)).firstFrame);
  }
  console.log(
    `  first frame at a first start (starts at perf_level ${startLevel}, shader cache empty): ${median(first).toFixed(0)} ms after the route is shown (runs ${first.map((v) => v.toFixed(0)).join(", ")}; empty canvas ${median(emptyFirst).toFixed(0)} ms; target <= ${TARGETS.firstFrameMs} ms) ${judge(median(first) <= TARGETS.firstFrameMs)}`,
  );

  // As the home view shows it: turning back and forth, the card's colours and screenshots.
  const home = { move: "back-and-forth", colour: "indigo", buttons: "yellow", screen: "shot", shots: SHOTS };
  const tasks = await tasksAfterFirstFrame(app, home, TASKS_MS);
  const idle = await emptyCanvasTasks(app, TASKS_MS);
  const waited = (task) => (task.sampled ? `, ${task.waited.toFixed(0)} ms more waiting for a CPU` : ", the scheduler not sampled");
  console.log(
    `  longest task of the page's thread in ${TASKS_MS / 1000} s after the first frame (home view's model): ${tasks.longest.toFixed(0)} ms${waited(tasks)}, ${tasks.count} over ${TARGETS.taskMs} ms (empty canvas: ${idle.longest.toFixed(0)} ms${waited(idle)}; target <= ${TARGETS.taskMs} ms) ${judge(tasks.longest <= TARGETS.taskMs)}`,
  );
  // The connect screen's model takes new colours every 15 s: new finishes compile new shaders.
  const connect = await tasksAfterFirstFrame(app, { move: "spin", random: "15000" }, TASKS_MS);
  console.log(
    `    the connect screen's model (new random colours every 15 s): longest ${connect.longest.toFixed(0)} ms${waited(connect)}, ${connect.count} over ${TARGETS.taskMs} ms`,
  );

  for (const level of [0, 1, 2, 3]) {
    for (const colour of ["black", "trans_clear"]) {
      await openDevice(app, { move: "spin", level: String(level), fixed: "1", colour });
      await sleep(1000);
      const fps = await framesPerSecond(app, SAMPLE_MS);
      console.log(`  perf_level ${level} ${colour.padEnd(11)} ${fps.toFixed(1).padStart(5)} fps (${((fps / reference.fps) * 100).toFixed(0)} % of the reference)`);
    }
  }

  // A first start follows the frame rate from where it starts.
  await openDevice(app, { move: "spin", random: "15000" });
  await sleep(ADAPTIVE_MS);
  const { levels, now, startLevel: from } = await app.execute(
    "return { ...window.__devicePreview, now: performance.now() }",
  );
  const settled = levels.length ? levels[levels.length - 1].level : from;
  const steady = levels.every((l) => l.at < now - 15000);
  const fps = await framesPerSecond(app, SAMPLE_MS);
  console.log(
    `  first start from perf_level ${from}: ${levels.map((l) => l.level).join(" -> ") || "no change"} in ${ADAPTIVE_MS / 1000} s; settled at ${settled}, nothing changed in its last 15 s ${judge(steady)}`,
  );
  console.log(
    `  the settled perf_level ${settled}: ${fps.toFixed(1)} fps (empty canvas ${reference.fps.toFixed(1)} fps; target >= ${TARGETS.fps} fps) ${judge(fps >= TARGETS.fps)}`,
  );

  // The next start begins at the stored level; its colours are random, as at a first start, so as many runs.
  const nextStarts = [];
  for (let run = 0; run < RUNS; run++) {
    const next = await openDevice(app, { move: "spin", random: "15000", level: String(settled) });
    nextStarts.push(next.firstFrameAt - next.mountedAt);
  }
  const nextStart = median(nextStarts);
  console.log(
    `  next start at the stored perf_level ${settled}: first frame ${nextStart.toFixed(0)} ms (runs ${nextStarts.map((v) => v.toFixed(0)).join(", ")}; target <= ${TARGETS.firstFrameMs} ms) ${judge(nextStart <= TARGETS.firstFrameMs)}`,
  );
} finally {
  await app.stop();
}

// A user's machine keeps the compiled shaders between starts (the tests turn
// that off): the first start fills the cache, later ones read it.
const cached = await start({ env: { MESA_SHADER_CACHE_DISABLE: "false" } });
try {
  await openDevice(cached, { move: "spin", random: "15000" });
  const later = [];
  for (let run = 0; run < RUNS; run++) {
    const figures = await openDevice(cached, { move: "spin", random: "15000" });
    later.push(figures.firstFrameAt - figures.mountedAt);
  }
  console.log(
    `  first frame of every later start, the shader cache kept: ${median(later).toFixed(0)} ms (runs ${later.map((v) => v.toFixed(0)).join(", ")}; target <= ${TARGETS.firstFrameMs} ms) ${judge(median(later) <= TARGETS.firstFrameMs)}`,
  );
} finally {
  await cached.stop();
}

// Leaving the home view in the real window: from the sidebar's click to the
// next view's first frame, once the model is drawn and while it still readies
// its shaders; the same switch from a view without the model beside it.
const SWITCH = `
  const [view, ready, done] = arguments;
  const started = performance.now();
  document.querySelector('.sidebar__entry[data-view="' + view + '"]').click();
  const check = () => {
    if (!document.querySelector(ready)) return requestAnimationFrame(check);
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now() - started);
      channel.port2.postMessage(0);
    });
  };
  requestAnimationFrame(check);`;
const card = makeFixtureCard({
  "tessary.json": JSON.stringify({ version: "7.2.1", colour: "indigo", button_colour: "yellow", archive_url: null, saves: [], hidden_cores: [], plugins: [] }),
  "Memories/Screenshots/20240101_101010_Tetris.png": encodeRgbPng(160, 144, (x, y) => [x, y, 90]),
});
const windowed = await start();
try {
  await windowed.call("POST", "/window/rect", { width: 1280, height: 860 });
  await windowed.connect(card.root);
  const switchTo = (view, ready) => windowed.executeAsync(SWITCH, [view, ready], 60000);
  const drawn = [];
  const warming = [];
  const without = [];
  for (let run = 0; run < RUNS; run++) {
    await switchTo("Tessary", ".home__device");
    await windowed.waitFor(() => windowed.execute("return !!document.querySelector('.home__device[data-drawn]')"), 120000);
    await sleep(2000);
    drawn.push(await switchTo("Fetch", ".fetch"));
    await switchTo("Tessary", ".home__device");
    await sleep(300);
    warming.push(await switchTo("Fetch", ".fetch"));
    await switchTo("Palettes", ".palettes");
    await sleep(2000);
    without.push(await switchTo("Fetch", ".fetch"));
  }
  console.log(
    `  leaving the home view, model drawn: next view drawn ${median(drawn).toFixed(0)} ms after the click (runs ${drawn.map((v) => v.toFixed(0)).join(", ")}; from a view without it ${median(without).toFixed(0)} ms; target <= ${TARGETS.leaveMs} ms) ${judge(median(drawn) <= TARGETS.leaveMs)}`,
  );
  console.log(
    `  leaving the home view while the model readies its shaders: ${median(warming).toFixed(0)} ms (runs ${warming.map((v) => v.toFixed(0)).join(", ")}; target <= ${TARGETS.leaveMs} ms) ${judge(median(warming) <= TARGETS.leaveMs)}`,
  );
} finally {
  await windowed.stop();
  card.cleanup();
}
console.log(`  load at the end ${load()}`);
process.exit(missed ? 1 : 0);
