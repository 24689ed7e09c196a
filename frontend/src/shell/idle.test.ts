import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { whenIdle } from "./idle";

// Each probe's timer fires `lateBy[i]` ms after it was due (the page being busy).
async function probeRuns(lateBy: number[], signal = new AbortController().signal) {
  let clock = 0;
  let settled: string | null = null;
  whenIdle(signal, () => clock).then(
    () => (settled = "idle"),
    () => (settled = "aborted"),
  );
  let probes = 0;
  // Stops at the probe that settled it: the count tells which one did.
  for (const late of lateBy) {
    if (settled) break;
    probes++;
    clock += 50 + late;
    await vi.advanceTimersByTimeAsync(50);
  }
  return { settled: () => settled, probes };
}

describe("waiting for a quiet page", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each([
    ["a timer on time", [5], 1],
    ["late timers, then one on time", [300, 120, 10], 3],
    ["a page that never quietens, after three seconds", [900, 900, 900, 900, 900], 4],
  ])("resolves on %s", async (_, lateBy, probes) => {
    const run = await probeRuns(lateBy);
    expect(run.settled()).toBe("idle");
    expect(run.probes).toBe(probes);
  });

  it("stops waiting when aborted", async () => {
    const stop = new AbortController();
    const run = await probeRuns([300], stop.signal);
    stop.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(run.settled()).toBe("aborted");
    expect(vi.getTimerCount()).toBe(0);
  });
});
