import { describe, expect, it } from "vitest";
import { exportFileName, exportGameName, joinUnder, safeNameParts, UnsafeNameError } from "./safePath";

describe("safeNameParts", () => {
  it.each([
    ["x.pal", ["x.pal"]],
    ["/sub/x.pal", ["sub", "x.pal"]],
    ["\\sub\\x.pal", ["sub", "x.pal"]],
    ["a//./b\\/c", ["a", "b", "c"]],
    ["..x/y..", ["..x", "y.."]],
  ])("%j gives %j", (name, parts) => {
    expect(safeNameParts(name)).toEqual(parts);
  });

  it.each([
    ["", "empty"],
    ["/./\\", "empty"],
    ["..", "parent"],
    ["a/../../b", "parent"],
    ["a\\..\\b", "parent"],
    ["a\u0000b", "control"],
    ["a\nb", "control"],
    ["a\u007fb", "control"],
    ["a\u009bb", "control"],
  ])("refuses %j (%s)", (name, reason) => {
    expect(() => safeNameParts(name)).toThrow(UnsafeNameError);
    try {
      safeNameParts(name);
    } catch (error) {
      expect((error as UnsafeNameError).reason).toBe(reason);
    }
  });
});

describe("joinUnder", () => {
  it.each([
    ["/card/Assets/gb/common/Palettes", "\\sub\\x.pal", "/card/Assets/gb/common/Palettes/sub/x.pal"],
    ["/card/Palettes/", "/x.pal", "/card/Palettes/x.pal"],
    ["/", "x.png", "/x.png"],
    ["", "a/b", "a/b"],
  ])("%j + %j", (folder, name, joined) => {
    expect(joinUnder(folder, name)).toBe(joined);
  });

  it("never leaves the folder", () => {
    expect(() => joinUnder("/card", "../../etc/passwd")).toThrow('may not contain ".."');
  });
});

describe("export names", () => {
  it.each([
    ["Super Game.gbc", "super_game"],
    ["Game v1.2", "game_v1.2"],
    ["Tab\tand  spaces", "tab_and__spaces"],
    ["AC/DC\\Live", "ac_dc_live"],
    ["Bell\u0007", "bell_"],
    ["Zelda.[b]", "zelda"],
    ["", ""],
    ["x".repeat(70), "x".repeat(60)],
  ])("the game %j gives %j", (game, name) => {
    expect(exportGameName(game)).toBe(name);
  });

  it("adds the screenshot's own name, and stays one path part", () => {
    expect(exportFileName("Super Game.gbc", "20240131_120000.png")).toBe("super_game_20240131_120000.png");
    expect(safeNameParts(exportFileName("../..", "a.png"))).toHaveLength(1);
  });
});
