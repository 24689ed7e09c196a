import { describe, expect, it } from "vitest";
import { searchMatches, searchScore, substringDistance } from "./searchScore";

describe("searchScore", () => {
  it.each([
    ["", ["anything"], 1],
    ["tetris", ["Tetris (World)"], 1],
    ["  TeTrIs ", ["tetris"], 1],
    ["tetirs", ["Tetris"], 0.8333],
    ["zelda", [null, "", "Zelda DX"], 1],
  ])("%j in %j scores %d", (query, fields, score) => {
    expect(searchScore(query, fields)).toBeCloseTo(score, 3);
  });

  it("one swapped pair costs one edit and passes the default threshold only for long queries", () => {
    expect(searchMatches("pokmeon red", ["Pokemon Red"])).toBe(true);
    expect(searchMatches("mairo", ["Mario"])).toBe(false);
  });

  it("ignores symbols and runs of white space", () => {
    expect(searchScore("gameboy", ["Game-Boy  Camera"])).toBe(1);
    expect(searchScore("boy   camera", ["Game Boy Camera"])).toBe(1);
  });

  it("an unrelated title stays far below the threshold", () => {
    expect(searchScore("zelda", ["Link", "Nintendo"])).toBeLessThan(0.5);
  });
});

describe("the search score, case by case", () => {
  it.each<[string, (string | null)[], number]>([
    ["", ["anything"], 1],
    ["tetris", ["Tetris (World)"], 1],
    ["  TeTrIs ", ["tetris"], 1],
    ["gameboy", ["Game-Boy"], 1],
    ["boy   camera", ["Game Boy Camera"], 1],
    ["tetirs", ["Tetris"], 1 - 1 / 6],
    ["tetrix", ["Tetris"], 1 - 1 / 6],
    ["snes", ["Super Nintendo (SNES)"], 1],
    ["zelda", [null, "", "Link", "Zelda DX"], 1],
    ["xyz", ["abc"], 0],
    ["abcd", ["ab"], 0.5],
  ])("%j in %j scores %d", (query, fields, score) => {
    expect(searchScore(query, fields)).toBeCloseTo(score, 6);
  });

  it.each([
    ["abc", "xxabcxx", 0],
    ["acb", "abc", 1],
    ["abc", "axc", 1],
    ["abc", "", 3],
  ])("the distance of %j within %j is %d", (query, text, distance) => {
    expect(substringDistance(query, text)).toBe(distance);
  });
});
