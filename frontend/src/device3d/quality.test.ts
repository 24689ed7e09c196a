import { describe, expect, test } from "vitest";
import { FrameRateMonitor, QualityLevels, clampLevel, startLevel, type Trend } from "./quality";

describe("quality levels", () => {
  test.each([
    { start: 2, trends: ["rise", "rise"], levels: [3, null], final: 3 },
    { start: 1, trends: ["fall", "fall"], levels: [0, null], final: 0 },
    // Four changes of direction: it gives up at the lowest of the last three levels set.
    { start: 2, trends: ["fall", "rise", "fall", "rise", "fall", "rise"], levels: [1, 2, 1, 2, 1, null], final: 1 },
    { start: 1, trends: ["rise", "fall", "rise", "fall", "rise"], levels: [2, 1, 2, 1, 1], final: 1 },
    { start: 0, trends: ["rise", "rise", "fall", "rise", "fall", "fall", "rise"], levels: [1, 2, 1, 2, 1, 0, 0], final: 0 },
  ] as { start: number; trends: Trend[]; levels: (number | null)[]; final: number }[])(
    "from $start through $trends",
    ({ start, trends, levels, final }) => {
      const quality = new QualityLevels(start);
      expect(trends.map((trend) => quality.apply(trend))).toEqual(levels);
      expect(quality.level).toBe(final);
    },
  );

  test.each([
    [7, 3],
    [-1, 0],
    [1.6, 2],
    ["2", 2],
    [null, 2],
    [Number.NaN, 2],
  ])("a stored level of %j starts at %i", (stored, level) => {
    expect(clampLevel(stored)).toBe(level);
  });

  test.each([
    // stored, software renderer, start
    [null, false, 2],
    [null, true, 0],
    [undefined, true, 0],
    // Once measured, the stored level wins on either.
    [1, true, 1],
    [3, true, 3],
    [0, false, 0],
    ["x", true, 2],
  ])("stored %j, software %j: starts at %i", (stored, software, level) => {
    expect(startLevel(stored, software)).toBe(level);
  });

  test("a renderer that may not rise only ever lowers the level", () => {
    const quality = new QualityLevels(2, false);
    expect((["rise", "fall", "rise", "fall", "fall"] as Trend[]).map((trend) => quality.apply(trend))).toEqual([
      null,
      1,
      null,
      0,
      null,
    ]);
  });
});

// Plays a machine that draws `fpsAtLevel[level]` frames per second on a 60 Hz display.
function simulate(start: number, fpsAtLevel: number[], seconds: number, pauses: [number, number][] = []) {
  const levels = new QualityLevels(start);
  const monitor = new FrameRateMonitor();
  const changes: { at: number; level: number }[] = [];
  for (let now = 0; now < seconds * 1000; ) {
    now += 1000 / Math.min(60, fpsAtLevel[levels.level]);
    const pause = pauses.find(([from]) => now >= from * 1000 && now < from * 1000 + 1000 / 60);
    if (pause) now += pause[1] * 1000;
    const trend = monitor.frame(now);
    if (!trend) continue;
    const next = levels.apply(trend);
    if (next === null) continue;
    changes.push({ at: now / 1000, level: next });
    monitor.restart(now);
  }
  return { level: levels.level, changes: changes.map((c) => c.level), times: changes.map((c) => c.at) };
}

describe("frame rate → level", () => {
  test.each([
    { name: "a fast machine climbs to the top", start: 0, fps: [60, 60, 60, 60], level: 3, changes: [1, 2, 3] },
    { name: "a slow machine drops to the bottom", start: 3, fps: [22, 18, 12, 8], level: 0, changes: [2, 1, 0] },
    { name: "it stops at the first fluid level", start: 3, fps: [60, 50, 30, 20], level: 1, changes: [2, 1] },
    { name: "a level between the bounds is kept", start: 2, fps: [60, 60, 48, 30], level: 2, changes: [] },
    { name: "an oscillating machine gives up on the lower level", start: 1, fps: [60, 58, 33, 20], level: 1, changes: [2, 1, 2, 1, 1] },
    { name: "a software renderer falls from the default level", start: 2, fps: [9, 5, 1.9, 0.9], level: 0, changes: [1, 0] },
  ])("$name", ({ start, fps, level, changes }) => {
    const run = simulate(start, fps, 60);
    expect(run.level).toBe(level);
    expect(run.changes).toEqual(changes);
  });

  test("levels change at most every few seconds, never every second", () => {
    const { times } = simulate(1, [60, 58, 33, 20], 60);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThan(2.5);
  });

  test("the first second after a start is not judged (shaders compile, textures upload)", () => {
    const monitor = new FrameRateMonitor();
    const trends: (Trend | null)[] = [];
    for (let now = 0; now <= 3200; now += 200) trends.push(monitor.frame(now));
    // The settle second plus two of drawing at 5 fps: the fall comes at 3 s.
    expect(trends.indexOf("fall") * 200).toBe(3000);
  });

  test("whatever its frame rate, a renderer is judged within three seconds of a change", () => {
    for (const fps of [0.8, 2, 10, 30]) {
      const { times } = simulate(3, [fps, fps, fps, fps], 12);
      expect(times[0]).toBeLessThanOrEqual(3 + 1 / fps);
    }
  });

  test("a hidden page's pause is not taken for a slow machine", () => {
    const run = simulate(2, [60, 60, 48, 48], 30, [
      [5, 3],
      [9, 4],
      [14, 10],
    ]);
    expect(run.changes).toEqual([]);
  });
});
