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

describe("matching against a threshold", () => {
  const queries = ["c", "core", "cor3", "core0", "core07", "core007", "coer007", "pokmeon red", "super nintnedo", "gameboy advance", "xyzzy", "ab"];
  const fields = ["core007", "Core 0-07", "core_0071", "cr007", "Pokemon Red", "Super Nintendo (SNES)", "Game Boy Advance", "abc", "", "a much longer title that holds nothing of the kind"];
  it.each([0, 0.5, 0.8, 0.9, 1])("at %d it agrees with the score for every pair", (threshold) => {
    for (const query of queries) {
      for (const field of fields) {
        expect([query, field, searchMatches(query, [field], threshold)]).toEqual([query, field, searchScore(query, [field]) > threshold]);
      }
    }
  });

  it("a bound changes no distance within it, over many strings of a small alphabet", () => {
    let seed = 7;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const word = (length: number) => Array.from({ length }, () => "abc"[next(3)]).join("");
    for (let n = 0; n < 3000; n++) {
      const query = word(1 + next(7));
      const text = word(next(9));
      const exact = substringDistance(query, text);
      const bound = next(4);
      expect([query, text, bound, substringDistance(query, text, bound)]).toEqual([query, text, bound, exact <= bound ? exact : bound + 1]);
    }
  });

  it.each([
    ["abcdef", "xxabxdefxx", 0, 1],
    ["abcdef", "zzzzzzzzzz", 1, 2],
    ["abcdef", "abdcef", 1, 1],
    ["abcdef", "zzzzzzzzzz", Infinity, 6],
  ])("the distance of %j within %j given a bound of %d is %d", (query, text, bound, distance) => {
    expect(substringDistance(query, text, bound)).toBe(distance);
  });
});
