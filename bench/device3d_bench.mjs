// The 3D handheld in the real window (software WebGL under Xvfb): time to the
// first drawn frame, frames per second at each quality level, and where the
// adaptive quality settles, each beside an empty WebGL canvas of the same box
// drawn in the same run (what the page can show at all here).
import { start } from "../tests/e2e/harness.mjs";

const BOX = "480x560"; // about the model's share of the connect screen
const SAMPLE_MS = 5000;
const ADAPTIVE_MS = 30000;
const TARGETS = { firstFrameMs: 1500, fps: 30 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const verdict = (met) => (met ? "met" : "MISSED");

async function open(app, params) {
  const query = new URLSearchParams({ move: "spin", random: "15000", size: BOX, ...params });
  await app.call("POST", "/url", { url: `tessary://localhost/__device?${query}` });
  return app.waitFor(
    () => app.execute("const f = window.__devicePreview; return f && (f.error || f.frames > 2) ? f : null"),
    120000,
  );
}

async function framesPerSecond(app, ms) {
  const [n0, t0] = await app.execute("return [window.__devicePreview.frames, performance.now()]");
  await sleep(ms);
  const [n1, t1] = await app.execute("return [window.__devicePreview.frames, performance.now()]");
  return ((n1 - n0) * 1000) / (t1 - t0);
}

// An empty canvas of the same box, cleared every frame.
function referenceFps(app) {
  const [width, height] = BOX.split("x").map(Number);
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     document.body.replaceChildren();
     const canvas = document.createElement("canvas");
     canvas.width = ${width} * devicePixelRatio; canvas.height = ${height} * devicePixelRatio;
     canvas.style.cssText = "width:${width}px;height:${height}px";
     document.body.append(canvas);
     const gl = canvas.getContext("webgl2");
     let frames = 0, t0 = 0;
     function frame(now) {
       gl.clearColor(frames % 2, 0.5, 0.5, 1); gl.clear(gl.COLOR_BUFFER_BIT);
       if (!t0) t0 = now; else frames++;
       if (now - t0 < ${SAMPLE_MS}) requestAnimationFrame(frame); else done(frames * 1000 / (now - t0));
     }
     requestAnimationFrame(frame);`,
  );
}

const app = await start();
let missed = false;
try {
  console.log(`== 3D device (model box ${BOX} px, spinning, random colours as on the connect screen)`);
  const reference = await referenceFps(app);
  console.log(`  reference: empty WebGL canvas of the same box ${reference.toFixed(1)} fps`);

  // From the route's mount to the end of the first drawn frame, and from the page's start.
  const firstFrame = async (level) => {
    await open(app, { level: String(level), fixed: "1" });
    const { mountedAt, firstFrameAt } = await app.waitFor(
      () => app.execute("const f = window.__devicePreview; return f.firstFrameAt ? f : null"),
      120000,
    );
    return [firstFrameAt - mountedAt, firstFrameAt];
  };
  const [firstStart, firstStartPage] = await firstFrame(2);
  missed ||= firstStart > TARGETS.firstFrameMs;
  console.log(
    `  first frame at a first start (perf_level 2): ${firstStart.toFixed(0)} ms after the route is shown, ${firstStartPage.toFixed(0)} ms after the page started (target <= ${TARGETS.firstFrameMs} ms) ${verdict(firstStart <= TARGETS.firstFrameMs)}`,
  );

  for (const level of [0, 1, 2, 3]) {
    for (const colour of ["black", "trans_clear"]) {
      await open(app, { level: String(level), fixed: "1", colour, random: "" });
      await sleep(1000); // shaders compiled, textures uploaded
      const fps = await framesPerSecond(app, SAMPLE_MS);
      console.log(`  perf_level ${level} ${colour.padEnd(11)} ${fps.toFixed(1).padStart(5)} fps (${((fps / reference) * 100).toFixed(0)} % of the reference)`);
    }
  }

  // A first start: the level follows the frame rate from the default.
  await open(app, { level: "2" });
  await sleep(ADAPTIVE_MS);
  const { levels, now } = await app.execute("return { levels: window.__devicePreview.levels, now: performance.now() }");
  const settled = levels.length ? levels[levels.length - 1].level : 2;
  // Settled: nothing changed in the last 15 s.
  const steady = levels.every((l) => l.at < now - 15000);
  missed ||= !steady;
  console.log(
    `  first start from perf_level 2: ${levels.map((l) => l.level).join(" -> ") || "no change"} in ${ADAPTIVE_MS / 1000} s; settled at ${settled}, nothing changed in its last 15 s ${verdict(steady)}`,
  );

  // The next start begins at the stored level.
  const [nextStart] = await firstFrame(settled);
  await open(app, { level: String(settled) });
  await sleep(1000);
  const fps = await framesPerSecond(app, SAMPLE_MS);
  const { levels: later } = await app.execute("return window.__devicePreview");
  missed ||= fps < TARGETS.fps || nextStart > TARGETS.firstFrameMs;
  console.log(
    `  next start at the stored perf_level ${settled}: first frame ${nextStart.toFixed(0)} ms ${verdict(nextStart <= TARGETS.firstFrameMs)}, ${fps.toFixed(1)} fps (target >= ${TARGETS.fps} fps) ${verdict(fps >= TARGETS.fps)}${later.length ? `, moved on to ${later.map((l) => l.level).join(" -> ")}` : ""}`,
  );
} finally {
  await app.stop();
}
process.exit(missed ? 1 : 0);
