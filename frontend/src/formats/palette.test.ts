import { describe, expect, it } from "vitest";
import { joinUnder } from "../support/safePath";
import {
  colourToHex,
  duplicatePalettePath,
  encodePaletteFile,
  freePalettePath,
  hexToColour,
  makePaletteCode,
  NEW_PALETTE,
  paletteDisplayName,
  palettePreview,
  parsePaletteCode,
  readPaletteFile,
  samePaletteFile,
} from "./palette";

const FOOTER = [0x81, 0x41, 0x50, 0x47, 0x42];

// Byte i of the file holds i + 100, so every colour value names its position.
function numberedFile(footer = FOOTER): Uint8Array {
  const bytes = Uint8Array.from({ length: 51 }, (_, index) => index + 100);
  return Uint8Array.from([...bytes, ...footer]);
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");

describe("palette files", () => {
  it("writes each group from shade 3 down and ends with the footer", () => {
    const bytes = encodePaletteFile(NEW_PALETTE);
    expect(Array.from(bytes.subarray(0, 12))).toEqual([0, 0, 0, 32, 32, 32, 128, 128, 128, 255, 255, 255]);
    expect(Array.from(bytes.subarray(48))).toEqual([255, 255, 255, ...FOOTER]);
    expect(bytes).toHaveLength(56);
  });

  it("reads the groups in shade order and the LCD-off colour", () => {
    const colours = readPaletteFile(numberedFile());
    expect(colours.background).toEqual([
      [109, 110, 111],
      [106, 107, 108],
      [103, 104, 105],
      [100, 101, 102],
    ]);
    expect(colours.obj0[0]).toEqual([121, 122, 123]);
    expect(colours.obj1[3]).toEqual([124, 125, 126]);
    expect(colours.window[0]).toEqual([145, 146, 147]);
    expect(colours.off).toEqual([148, 149, 150]);
  });

  it("writes a file it read back byte for byte, with the footer rebuilt", () => {
    expect(encodePaletteFile(readPaletteFile(numberedFile()))).toEqual(numberedFile());
    expect(encodePaletteFile(readPaletteFile(numberedFile([0, 0, 0, 0, 0])))).toEqual(numberedFile());
  });

  it("reads a short file's missing bytes as 0 and ignores extra ones", () => {
    const short = readPaletteFile(Uint8Array.of(1, 2, 3, 4));
    expect(short.background).toEqual([
      [0, 0, 0],
      [0, 0, 0],
      [4, 0, 0],
      [1, 2, 3],
    ]);
    expect(short.off).toEqual([0, 0, 0]);
    expect(readPaletteFile(Uint8Array.from([...numberedFile(), 9, 9]))).toEqual(readPaletteFile(numberedFile()));
  });

  it("previews the four groups and the LCD-off colour in 4 × 5 pixels", () => {
    const preview = palettePreview(readPaletteFile(numberedFile()));
    const at = (x: number, y: number) => Array.from(preview.data.subarray((y * 4 + x) * 4, (y * 4 + x) * 4 + 4));
    expect([preview.width, preview.height]).toEqual([4, 5]);
    expect(at(0, 0)).toEqual([109, 110, 111, 255]);
    expect(at(3, 2)).toEqual([124, 125, 126, 255]);
    expect(at(0, 3)).toEqual([145, 146, 147, 255]);
    expect([at(0, 4), at(3, 4)]).toEqual([
      [148, 149, 150, 255],
      [148, 149, 150, 255],
    ]);
  });
});

describe("palette codes", () => {
  it("carries the file and its path, and reads back", () => {
    const file = numberedFile();
    const { code, error } = makePaletteCode(file, "/Nature/forest.pal");
    expect(error).toBeUndefined();
    expect(code).toBe(hex(file) + btoa("/Nature/forest.pal"));
    expect(parsePaletteCode(code)).toEqual({ name: "/Nature/forest.pal", data: file });
  });

  it("writes every byte as two digits, those below 0x10 too", () => {
    const dark = Uint8Array.from([0x00, 0x01, 0x0f, 0x10, 0xff, ...Array(46).fill(0x08), ...FOOTER]);
    const { code } = makePaletteCode(dark, "/a.pal");
    expect(code).toBe(`0001 0f10 ff${"08".repeat(46)} 8141504742`.replaceAll(" ", "") + "L2EucGFs");
    expect(parsePaletteCode(code)).toEqual({ name: "/a.pal", data: dark });
  });

  it("carries exactly the 56 bytes of the layout from a longer file", () => {
    const long = Uint8Array.from([...numberedFile(), 1, 2, 3, 4]);
    expect(parsePaletteCode(makePaletteCode(long, "/a.pal").code)).toEqual({ name: "/a.pal", data: numberedFile() });
  });

  it("puts the fallback text in place of a path base64 cannot carry", () => {
    const { code, error } = makePaletteCode(numberedFile(), "/Ünïcødé ✓.pal");
    expect(code.slice(112)).toBe("Imported Palette");
    expect(error).toBeTruthy();
    expect(parsePaletteCode(code)).toEqual({ name: null, data: numberedFile() });
  });

  it("reads paths written with either separator", () => {
    const windows = parsePaletteCode(hex(numberedFile()) + btoa("\\Nature\\forest.pal"));
    expect(joinUnder("/card/Assets/gb/common/Palettes", windows!.name!)).toBe("/card/Assets/gb/common/Palettes/Nature/forest.pal");
  });

  it.each([
    ["upper-case digits", hex(numberedFile()).toUpperCase() + btoa("/a.pal"), "/a.pal"],
    ["white space inside the base64", hex(numberedFile()) + " L2Eu\ncGFs", "/a.pal"],
    ["an empty name part", hex(numberedFile()), ""],
  ])("accepts %s", (_, code, name) => {
    expect(parsePaletteCode(code)?.name).toBe(name);
  });

  it("reads a pair that is not two digits the lenient way", () => {
    const digits = hex(numberedFile());
    const code = "g1" + "1g" + digits.slice(4) + btoa("/a.pal");
    expect(Array.from(parsePaletteCode(code)!.data.subarray(0, 3))).toEqual([0, 1, 102]);
  });

  it.each([
    ["one character short", hex(numberedFile()).slice(0, 111)],
    ["byte 51 of 0x80", hex(numberedFile([0x80, 0x41, 0x50, 0x47, 0x42])) + btoa("/a.pal")],
    ["a wrong footer letter", hex(numberedFile([0x81, 0x41, 0x50, 0x47, 0x43])) + btoa("/a.pal")],
    ["a name part that is not base64", hex(numberedFile()) + "%%%%"],
    ["a name part of impossible length", hex(numberedFile()) + "L2Eu0"],
  ])("offers nothing for %s", (_, code) => {
    expect(parsePaletteCode(code)).toBeNull();
  });
});

describe("colour inputs", () => {
  it.each([
    [[255, 128, 0], "#ff8000"],
    [[0, 0, 0], "#000000"],
    [[1, 171, 205], "#01abcd"],
  ] as const)("%j is %s", (colour, text) => {
    expect(colourToHex(colour)).toBe(text);
    expect(hexToColour(text)).toEqual(colour);
  });

  it.each(["ff8000", "#ff80", "#gg0000", ""])("%j is no colour", (text) => {
    expect(hexToColour(text)).toBeNull();
  });
});

describe("palette paths", () => {
  it.each([
    ["/Nature/forest.pal", "Nature / forest"],
    ["\\Nature\\forest.pal", "Nature / forest"],
    ["/my.palette.pal", "my.palette"],
  ])("%s is shown as %s", (path, name) => {
    expect(paletteDisplayName(path)).toBe(name);
  });

  it.each([
    ["/x.pal", "/x_copy.pal"],
    ["/my.palette.pal", "/my_copy.palette.pal"],
  ])("duplicating %s gives %s", (path, copy) => {
    expect(duplicatePalettePath(path)).toBe(copy);
  });

  it("treats paths that differ only in case or separators as one file", () => {
    expect(samePaletteFile("/Sub/A.pal", "\\sub\\a.PAL")).toBe(true);
    expect(samePaletteFile("/sub/a.pal", "/sub/b.pal")).toBe(false);
  });

  it("picks a free name instead of replacing a palette", () => {
    expect(freePalettePath("/a_new_palette.pal", ["/other.pal"])).toBe("/a_new_palette.pal");
    expect(freePalettePath("/a_new_palette.pal", ["/A_New_Palette.pal", "\\a_new_palette_2.pal"])).toBe("/a_new_palette_3.pal");
  });
});
