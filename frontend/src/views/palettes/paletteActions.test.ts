import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { encodePaletteFile, NEW_PALETTE, parsePaletteCode, makePaletteCode } from "../../formats/palette";
import { installFakeNative, type FakeNative } from "../../testing/fakeNative";
import { addPaletteFromCode, deletePalette, newPalette, renamePalette, writePaletteFile, type PaletteCard } from "./paletteActions";

const ROOT = "/media/card";
const DIR = `${ROOT}/Assets/gb/common/Palettes`;

describe("palette actions on the card", () => {
  let native: FakeNative;
  let files: Set<string>;
  let copyFails: boolean;
  const calls = () => native.invocations().map(({ cmd, args }) => [cmd, args]);

  beforeEach(() => {
    files = new Set(["Assets/gb/common/Palettes/blue.pal", "Assets/gb/common/Palettes/blue.gbp"]);
    copyFails = false;
    native = installFakeNative((cmd, args) => {
      const a = args as Record<string, unknown>;
      if (cmd === "copy_files") return { ok: !copyFails };
      if (cmd === "file_exists") return { ok: files.has(a.path as string) };
      return { ok: cmd === "downconvert_single_pal_file" ? null : true };
    });
  });
  afterEach(() => {
    delete window.webkit;
  });

  const convert: PaletteCard = { root: ROOT, convert: true };
  const plain: PaletteCard = { root: ROOT, convert: false };

  it("writes the 56 bytes, then converts only when the card asks for it", async () => {
    await writePaletteFile(convert, NEW_PALETTE, "/sub/x.pal");
    await writePaletteFile(plain, NEW_PALETTE, "/y.pal");
    expect(calls()).toEqual([
      ["save_file", { path: `${DIR}/sub/x.pal`, buffer: encodePaletteFile(NEW_PALETTE) }],
      ["downconvert_single_pal_file", { palFilePath: `${DIR}/sub/x.pal` }],
      ["save_file", { path: `${DIR}/y.pal`, buffer: encodePaletteFile(NEW_PALETTE) }],
    ]);
  });

  it("never replaces a palette with New Palette, also one the list does not show yet", async () => {
    expect(await newPalette(plain, ["/a_new_palette.pal", "\\A_NEW_PALETTE_2.pal"])).toBe("/a_new_palette_3.pal");
    files.add("Assets/gb/common/Palettes/a_new_palette_3.pal");
    expect(await newPalette(plain, ["/a_new_palette.pal", "/a_new_palette_2.pal"])).toBe("/a_new_palette_4.pal");
  });

  it("moves a renamed palette and its short form, deleting each original after its copy", async () => {
    expect(await renamePalette(convert, "/blue.pal", "cool/navy", ["/blue.pal"])).toBe("/cool/navy.pal");
    expect(calls()).toEqual([
      ["copy_files", { copies: [[`${DIR}/blue.pal`, `${DIR}/cool/navy.pal`]] }],
      ["delete_files", { paths: ["Assets/gb/common/Palettes/blue.pal"] }],
      ["file_exists", { path: "Assets/gb/common/Palettes/blue.gbp" }],
      ["copy_files", { copies: [[`${DIR}/blue.gbp`, `${DIR}/cool/navy.gbp`]] }],
      ["delete_files", { paths: ["Assets/gb/common/Palettes/blue.gbp"] }],
    ]);
  });

  it("keeps the original when the copy failed", async () => {
    copyFails = true;
    await expect(renamePalette(plain, "/blue.pal", "navy", ["/blue.pal"])).rejects.toThrow("Some files could not be copied");
    expect(calls().map(([cmd]) => cmd)).toEqual(["copy_files"]);
  });

  it("refuses a rename onto another palette and touches nothing", async () => {
    await expect(renamePalette(plain, "/blue.pal", "RED", ["/blue.pal", "/red.pal"])).rejects.toThrow("A palette named red.pal already exists");
    expect(calls()).toEqual([]);
  });

  it("changes only the case through a temporary name", async () => {
    await renamePalette(plain, "/blue.pal", "Blue", ["/blue.pal"]);
    const [first, removeOld, second, removeDetour] = calls() as [string, { copies?: string[][]; paths?: string[] }][];
    const detour = first[1].copies![0][1];
    expect(detour).toMatch(new RegExp(`^${DIR}/\\.tessary-tmp-rename-\\w+\\.pal$`));
    expect(removeOld).toEqual(["delete_files", { paths: ["Assets/gb/common/Palettes/blue.pal"] }]);
    expect(second).toEqual(["copy_files", { copies: [[detour, `${DIR}/Blue.pal`]] }]);
    expect(removeDetour[1].paths).toEqual([detour.slice(ROOT.length + 1)]);
  });

  it("deletes the short form with the palette when converting", async () => {
    await deletePalette(convert, "/blue.pal");
    await deletePalette(plain, "/blue.pal");
    expect(calls().filter(([cmd]) => cmd === "delete_files")).toEqual([
      ["delete_files", { paths: ["Assets/gb/common/Palettes/blue.pal", "Assets/gb/common/Palettes/blue.gbp"] }],
      ["delete_files", { paths: ["Assets/gb/common/Palettes/blue.pal"] }],
    ]);
  });

  it("adds a code into its sub-folder, unconverted; a code without a name gets a free plain one", async () => {
    const data = encodePaletteFile(NEW_PALETTE);
    await addPaletteFromCode(convert, parsePaletteCode(makePaletteCode(data, "/Shared/Sea.pal").code)!, []);
    await addPaletteFromCode(convert, { name: null, data }, ["/Imported Palette.pal"]);
    expect(calls()).toEqual([
      ["save_file", { path: `${DIR}/Shared/Sea.pal`, buffer: data }],
      ["save_file", { path: `${DIR}/Imported Palette_2.pal`, buffer: data }],
    ]);
  });

  it("refuses a code whose name climbs out of the palettes folder", async () => {
    const code = parsePaletteCode(makePaletteCode(encodePaletteFile(NEW_PALETTE), "/../../Cores/x.pal").code)!;
    await expect(addPaletteFromCode(plain, code, [])).rejects.toThrow('may not contain ".."');
    expect(calls()).toEqual([]);
  });
});
