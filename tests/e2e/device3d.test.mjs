// The 3D handheld in the real window: three finishes, pictures on its screen,
// a pointer reaction, and a check that the drawing is not blank.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { start } from "./harness.mjs";
import { decodePng, encodeRgbPng } from "./png.mjs";

let app;
before(async () => {
  app = await start();
});
after(async () => {
  await app?.stop();
});

// The device page, at a fixed quality so every screenshot is drawn alike
// (level 2 unless a test names one: its maps and clear coats show).
async function showDevice(params) {
  const query = new URLSearchParams({ fixed: "1", move: "none", level: "2", ...params });
  await app.call("POST", "/url", { url: `tessary://localhost/__device?${query}` });
  // Software rendering under Xvfb draws a few frames a second at most.
  const figures = await app.waitFor(
    () => app.execute("const f = window.__devicePreview; return f && (f.error || (f.firstFrameAt && f.frames > 3)) ? f : null"),
    90000,
  );
  assert.equal(figures.error, null);
  return figures;
}

async function screenshot(name) {
  return decodePng(readFileSync(await app.screenshot(name)));
}

// Where a point of the model lands in the window: camera at z 42 with a
// vertical field of 50 degrees, the model turned by its jaunty -0.2.
function project(image, [x, y, z]) {
  const [c, s] = [Math.cos(-0.2), Math.sin(-0.2)];
  const scale = image.height / 2 / (Math.tan((25 * Math.PI) / 180) * (42 - z));
  return [Math.round(image.width / 2 + (x * c - y * s) * scale), Math.round(image.height / 2 - (x * s + y * c) * scale)];
}

function colours(image, [cx, cy], half) {
  const seen = new Set();
  for (let y = cy - half; y < cy + half; y++)
    for (let x = cx - half; x < cx + half; x++) seen.add(image.pixel(x, y).join());
  return seen.size;
}

function mean(image, [cx, cy], half) {
  const sum = [0, 0, 0];
  for (let y = cy - half; y < cy + half; y++)
    for (let x = cx - half; x < cx + half; x++) image.pixel(x, y).forEach((v, i) => (sum[i] += v));
  return sum.map((v) => v / (2 * half) ** 2);
}

const dataUrl = (png) => `data:image/png;base64,${png.toString("base64")}`;

// A game-like 160 x 144 screenshot: sky, hills, and a red block in the middle.
const SHOT = encodeRgbPng(160, 144, (x, y) => {
  if (Math.abs(x - 80) < 22 && Math.abs(y - 72) < 20) return [220, 40, 30];
  if (y > 100 + 8 * Math.sin(x / 12)) return [40, 150, 60];
  return [90 + y, 160 + y / 2, 235];
});

// A 521 x 165 banner: teal with lighter stripes.
const BANNER = encodeRgbPng(521, 165, (x) => (Math.floor(x / 40) % 2 ? [0, 150, 150] : [20, 190, 180]));

for (const colour of ["indigo", "trans_clear", "aluminium_natural"]) {
  test(`the device draws in ${colour}`, async () => {
    await showDevice({ colour });
    const image = await screenshot(`device-${colour}`);
    // Lit, shaded and reflecting: far more than a few colours on the body.
    assert.ok(colours(image, project(image, [0, -9, 1.05]), 60) > 150, "the body is shaded");
    assert.ok(colours(image, project(image, [0, 0, 0]), 200) > 400, "the device is drawn");
    if (colour === "indigo") {
      const [r, g, b] = mean(image, project(image, [-6, -12, 1.05]), 8);
      assert.ok(b > r && b > g, `indigo body, got ${[r, g, b]}`);
    }
  });
}

test("the green screen is drawn whole, with the glass's own program", async () => {
  const { programs } = await showDevice({ colour: "indigo" });
  assert.ok(programs.screen, "the screen was drawn");
  assert.equal(programs.screen, programs["screen glass"]);
  const image = await screenshot("device-green-screen");
  // The glass's mask rounds the glass's corners, not the screen's.
  for (const [x, y] of [[0, 7], [-6.5, 12.6], [6.5, 12.6], [-6.5, 1.4], [6.5, 1.4]]) {
    const [r, g, b] = mean(image, project(image, [x, y, 1.2]), 2);
    assert.ok(g > 2 * r && g > 2 * b, `green at (${x}, ${y}), got ${[r, g, b].map(Math.round)}`);
  }
});

test("a screenshot from the card shows on the device's screen", async () => {
  await showDevice({ colour: "white", screen: "shot", shot: dataUrl(SHOT) });
  await app.waitFor(async () => {
    const image = await screenshot("device-screenshot");
    const [r, g, b] = mean(image, project(image, [0, 7, 1.2]), 6);
    return r > g + 60 && r > b + 60;
  }, 20000);
});

test("a core's banner and identifier show on the device's screen", async () => {
  await showDevice({ colour: "gbc_teal", screen: "core", core: "tessary.Demo", banner: dataUrl(BANNER) });
  await app.waitFor(async () => {
    const image = await screenshot("device-core-screen");
    const [r, g, b] = mean(image, project(image, [0, 7, 1.2]), 6);
    return g > r + 60 && b > r + 60;
  }, 20000);
});

test("a face button sinks under the pointer", async () => {
  await showDevice({ colour: "red", buttons: "yellow", level: "0" });
  const before = await screenshot("device-pointer-before");
  const [x, y] = project(before, [4.9 + 1.77, -5.2, 1.5]);
  await app.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", x, y, duration: 0 }] }],
  });
  await app.waitFor(async () => {
    const pressed = await screenshot("device-pointer-pressed");
    const [b0, b1] = [mean(before, [x, y + 12], 4), mean(pressed, [x, y + 12], 4)];
    return b0.some((v, i) => Math.abs(v - b1[i]) > 12);
  }, 30000);
});
