import { describe, expect, it } from "vitest";
import { decodeFieldText, readCoreLayout, readNativeLayout } from "./binaryMetadata";

const ascii = (text: string) => Array.from(text, (character) => character.charCodeAt(0));

function fileOf(size: number, fields: [number, number[]][], fill = 0): Uint8Array {
  const bytes = new Uint8Array(size).fill(fill);
  for (const [at, value] of fields) bytes.set(value, at < 0 ? size + at : at);
  return bytes;
}

describe("decodeFieldText", () => {
  it.each([
    ["a title and zero fill", [...ascii("Tetris"), ...Array.from({ length: 26 }, () => 0)], "Tetris"],
    ["an embedded zero", [0x41, 0, 0x42], "AB"],
    ["all zeros", Array.from({ length: 32 }, () => 0), ""],
    ["a lone code page 437 byte", [0x82], "é"],
    ["valid UTF-8", [0xc3, 0xa9], "é"],
    ["UTF-8 and one stray byte, read as code page 437", [0x43, 0xc3, 0xa9, 0xe9], "C├⌐Θ"],
    ["spaces at both ends", ascii("  Game  "), "Game"],
    ["a no-break space (0xFF) at the end", [0x82, 0xff], "é"],
    ["a byte-order mark", [0xef, 0xbb, 0xbf, 0x58], "X"],
    ["a decomposed letter", [0x65, 0xcc, 0x81], "\u00e9"],
  ])("%s", (_, bytes, text) => {
    expect(decodeFieldText(Uint8Array.from(bytes))).toBe(text);
  });
});

describe("readCoreLayout", () => {
  it("reads a screenshot's last 528 bytes and skips the unread ranges", () => {
    const png = fileOf(
      2000,
      [
        [-528, ascii("author")],
        [-496, ascii("core")],
        [-464, ascii("skipped")],
        [-432, ascii("Game Title")],
        [-208, ascii("skipped")],
        [-160, ascii("GB")],
      ],
    );
    expect(readCoreLayout(png, true)).toEqual({ author: "author", core: "core", game: "Game Title", platform: "GB" });
  });

  it("reads a save state's bytes 68-423, whose game and platform ranges overlap", () => {
    const state = fileOf(60_000, [
      [68, ascii("Spiritualized")],
      [100, ascii("GB")],
      [132, ascii("skipped")],
      [164, ascii("Tetris")],
      [264, ascii("Game Boy")],
    ]);
    expect(readCoreLayout(state, false)).toEqual({
      author: "Spiritualized",
      core: "GB",
      game: "TetrisGame Boy",
      platform: "Game Boy",
    });
  });

  it.each([
    ["a state cut inside the core field", fileOf(110, [[68, ascii("a")], [100, ascii("0123456789")]]), false, { author: "a", core: "0123456789", game: "", platform: "" }],
    ["an empty state", new Uint8Array(0), false, { author: "", core: "", game: "", platform: "" }],
  ])("%s gives the fields it holds", (_, bytes, isScreenshot, expected) => {
    expect(readCoreLayout(bytes, isScreenshot)).toEqual(expected);
  });

  // Its last 528 bytes would be the picture itself, read as text.
  it.each([200, 300, 527])("a screenshot of %i bytes, shorter than its block, has no fields", (length) => {
    const png = fileOf(length, [[0, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]], [96, ascii("IHDR")], [-160, ascii("IEND")]]);
    expect(readCoreLayout(png, true)).toEqual({ author: "", core: "", game: "", platform: "" });
  });
});

describe("readNativeLayout", () => {
  it("reads the game from bytes 28-347 and names everything else Native", () => {
    const state = fileOf(1000, [[28, ascii("Pocket Game")], [348, ascii("ignored")], [400, ascii("ignored")]]);
    expect(readNativeLayout(state)).toEqual({ author: "Native", core: "Native", game: "Pocket Game", platform: "Native" });
  });
});
