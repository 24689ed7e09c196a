import { describe, expect, test } from "vitest";
import { START_SPEED, turn, type Move } from "./motion";

function run(move: Move, seconds: number, frameSeconds = 1 / 60) {
  let state = { angle: 0, speed: START_SPEED };
  let [low, high] = [0, 0];
  for (let t = 0; t < seconds; t += frameSeconds) {
    state = turn(move, state, frameSeconds);
    [low, high] = [Math.min(low, state.angle), Math.max(high, state.angle)];
  }
  return { ...state, low, high };
}

describe("motion", () => {
  test("spin turns steadily, 0.12 radians a second", () => {
    expect(run("spin", 10).angle).toBeCloseTo(-1.2, 5);
  });

  test.each([1 / 60, 1 / 5, 1])("back-and-forth swings about ±0.4 at frames of %f s", (frame) => {
    const { low, high } = run("back-and-forth", 120, frame);
    expect(low).toBeLessThan(-0.39);
    expect(high).toBeGreaterThan(0.39);
    // One frame past the turn at most.
    expect(Math.max(-low, high)).toBeLessThanOrEqual(0.4 + 0.12 * frame + 1e-9);
  });

  test("none keeps the angle", () => {
    expect(turn("none", { angle: 0.3, speed: 0.2 }, 1)).toEqual({ angle: 0.3, speed: 0.2 });
  });
});
