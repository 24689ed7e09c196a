import { describe, expect, it } from "vitest";
import { downloadablePalettes, firstZipAsset, gbpPath, groupDownloadable, isInstalled, planRename } from "./paletteLogic";

const bytes = (value: number) => new Uint8Array(56).fill(value);

describe("planRename", () => {
  const existing = ["/blue.pal", "/Green.pal", "/sub/red.pal"];
  it.each([
    ["the same name", "/blue.pal", "blue", { kind: "none" }],
    ["the same name with other separators", "/sub/red.pal", "sub\\\\red", { kind: "none" }],
    ["a new name", "/blue.pal", "navy", { kind: "move", to: "/navy.pal", caseOnly: false }],
    ["a sub-folder", "/blue.pal", "cool/blue", { kind: "move", to: "/cool/blue.pal", caseOnly: false }],
    ["a change of case only", "/blue.pal", "Blue", { kind: "move", to: "/Blue.pal", caseOnly: true }],
    ["another palette's name in other case", "/blue.pal", "green", { kind: "refused", other: "/Green.pal" }],
  ])("%s", (_, from, field, plan) => {
    expect(planRename(from, field, existing)).toEqual(plan);
  });

  it.each(["../outside", "sub/../../x", "bad\u0007name"])("refuses %j", (field) => {
    expect(() => planRename("/blue.pal", field, existing)).toThrow();
  });
});

describe("the downloadable collection", () => {
  const entries = {
    "Assets/gb/common/Palettes/": new Uint8Array(),
    "Assets/gb/common/Palettes/Nature/Forest.pal": bytes(1),
    "Assets/gb/common/Palettes/Nature/.hidden.pal": bytes(2),
    "Assets/gb/common/Palettes/Sunset.pal": bytes(3),
    "Assets/gb/common/Palettes/Nature/readme.txt": bytes(4),
    "Assets/gb/common/Palettes/../../escape.pal": bytes(5),
    "Assets/gb/common/Palettes/Nature/Lake.pal": bytes(6),
  };

  it("keeps visible .pal files below the palettes folder, sorted by path", () => {
    const palettes = downloadablePalettes(entries);
    expect(palettes.map(({ name, path }) => ({ name, path }))).toEqual([
      { name: "Lake", path: "Nature/Lake.pal" },
      { name: "Forest", path: "Nature/Forest.pal" },
      { name: "Sunset", path: "Sunset.pal" },
    ].sort((a, b) => a.path.localeCompare(b.path)));
    expect(palettes.find((palette) => palette.name === "Sunset")?.paletteData).toEqual(bytes(3));
  });

  it("groups by first folder; a palette at the top is a group of its own", () => {
    const groups = groupDownloadable(downloadablePalettes(entries));
    expect(groups.map((group) => [group.title, group.palettes.map((palette) => palette.name)])).toEqual([
      ["Nature", ["Forest", "Lake"]],
      ["Sunset.pal", ["Sunset"]],
    ]);
  });

  it("marks a palette installed when a card path matches it without separators", () => {
    expect(isInstalled("Nature/Lake.pal", ["/Nature/Lake.pal"])).toBe(true);
    expect(isInstalled("Nature/Lake.pal", ["\\Nature\\Lake.pal"])).toBe(true);
    expect(isInstalled("Nature/Lake.pal", ["/Lake.pal"])).toBe(false);
  });

  it("takes the first zip asset of the latest release", () => {
    const release = { assets: [{ name: "notes.txt", browser_download_url: "a" }, { name: "pack.zip", browser_download_url: "b" }, { name: "z.zip", browser_download_url: "c" }] };
    expect(firstZipAsset(release)).toBe("b");
    expect(firstZipAsset({ assets: [] })).toBeNull();
    expect(firstZipAsset({})).toBeNull();
  });
});

it.each([
  ["/x.pal", "/x.gbp"],
  ["/sub/My.Palette.PAL", "/sub/My.Palette.gbp"],
])("the short form of %s is %s", (pal, gbp) => {
  expect(gbpPath(pal)).toBe(gbp);
});
