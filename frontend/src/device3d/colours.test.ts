import { describe, expect, test } from "vitest";
import { COLOUR_NAMES, RANDOM_COLOURS, colourValue, finishOf, knownColour, randomColour } from "./colours";

describe("colour table", () => {
  test("holds the 30 names, and the random choice the 28 without the special editions, in order", () => {
    expect(COLOUR_NAMES).toHaveLength(30);
    expect(RANDOM_COLOURS).toEqual([
      "black", "white", "glow", "trans_purple", "trans_orange", "trans_blue", "trans_clear", "trans_green",
      "trans_red", "trans_smoke", "indigo", "red", "green", "blue", "yellow", "pink", "orange", "silver",
      "aluminium_natural", "aluminium_noir", "aluminium_black", "aluminium_indigo", "gbc_kiwi", "gbc_dandelion",
      "gbc_teal", "gbc_grape", "gbc_berry", "gbc_gold",
    ]);
  });

  test.each([
    ["black", "rgb(0,0,0)", "plain"],
    ["trans_clear", "rgb(220,220,220)", "trans"],
    ["aluminium_indigo", "rgb(70, 65, 139)", "aluminium"],
    ["supreme_gold", "rgb(211, 175, 55)", "supreme"],
    ["gbc_teal", "#00666D", "plain"],
    // A name this version does not know draws in red.
    ["pearl_white", "rgb(135, 43, 42)", "plain"],
    ["trans_", "rgb(135, 43, 42)", "plain"],
    ["constructor", "rgb(135, 43, 42)", "plain"],
  ])("%s draws in %s with the %s finish", (name, value, finish) => {
    expect(colourValue(name)).toBe(value);
    expect(finishOf(name)).toBe(finish);
  });

  test("random picks span the whole list and stay in it", () => {
    expect(randomColour(() => 0)).toBe("black");
    expect(randomColour(() => 0.9999)).toBe("gbc_gold");
    expect(knownColour(randomColour())).not.toMatch(/^supreme_/);
  });
});
