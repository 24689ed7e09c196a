import { describe, expect, it } from "vitest";
import { gameName, groupSaveStates, statePathsOf } from "./saveStateLogic";

describe("save state groups", () => {
  it("groups by core folder, native states under Native, in the order of each group's first state", () => {
    const paths = statePathsOf(["/Spiritualized.GBA/a.sta", "/20240131_235959_Tetris.sta", "/budude2.GBC/b.sta", "/Spiritualized.GBA/c.sta"]);
    expect(groupSaveStates(paths)).toEqual([
      { key: "Spiritualized.GBA", paths: ["Spiritualized.GBA/a.sta", "Spiritualized.GBA/c.sta"] },
      { key: "Native", paths: ["20240131_235959_Tetris.sta"] },
      { key: "budude2.GBC", paths: ["budude2.GBC/b.sta"] },
    ]);
  });

  it("reads Windows separators the same way", () => {
    expect(groupSaveStates(["\\budude2.GBC\\b.sta", "\\x.sta"]).map((group) => group.key)).toEqual(["budude2.GBC", "Native"]);
  });

  it.each([
    ["Tetris (World).gb", "Tetris (World)"],
    ["Super.Game.gbc", "Super.Game"],
    ["No Extension", "No Extension"],
  ])("the game of %s shows as %s", (game, shown) => {
    expect(gameName(game)).toBe(shown);
  });
});
