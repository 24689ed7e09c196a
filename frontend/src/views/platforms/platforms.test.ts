import { strToU8, zipSync } from "fflate";
import { createStore } from "jotai";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { moveLayer, placement } from "./banner";
import { searchMatches } from "../../components/search/searchScore";
import { differsFromCurrent, fetchPackArchive, fetchPackList, imagePackColumns, packPlatformFile, type Pack } from "./packs";
import { platformFileProblem, removePlatformFiles, savePlatformField } from "./platformActions";
import {
  allCategoriesSelector,
  CoresForPlatformSelectorFamily,
  PlatformInfoSelectorFamily,
  PlatformIsArchivedSelectorFamily,
  platformsWithoutCoresSelector,
  unreadablePlatformsSelector,
} from "./platformSelectors";

const gb = { category: "Handheld", name: "Game Boy", manufacturer: "Nintendo", year: 1989 };

describe("a pack's platform data against the card's", () => {
  it.each([
    ["the same values", { ...gb }, false],
    ["the year as its decimal text", { ...gb, year: "1989" }, false],
    ["extra keys of the pack", { ...gb, wikipedia: "x" }, false],
    ["another name", { ...gb, name: "GameBoy" }, true],
    ["another year", { ...gb, year: 1990 }, true],
    ["no manufacturer", { category: gb.category, name: gb.name, year: gb.year }, true],
  ])("%s: offered %s", (_, offered, differs) => {
    expect(differsFromCurrent(offered, gb)).toBe(differs);
  });
});

describe("the packs' archive and list", () => {
  const pack: Pack = { owner: "dev", repository: "banners", variant: "", image_platforms: ["gb"] };

  it("reads a pack's platform file from its folder, and leaves out a missing or broken one", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const blobs = {
      "dev__banners__default/Platforms/gb.json": strToU8(JSON.stringify({ platform: gb, extra: 1 })),
      "dev__banners__default/Platforms/gbc.json": strToU8("{ not json"),
    };
    expect(packPlatformFile(blobs, pack, "gb")).toEqual({ platform: gb, extra: 1 });
    expect(packPlatformFile(blobs, pack, "nes")).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(packPlatformFile(blobs, pack, "gbc")).toBeNull();
    expect(String(warn.mock.calls[0][0])).toMatch(/^Data Pack Error: failed to parse dev__banners__default\/Platforms\/gbc\.json/);
    warn.mockRestore();
  });

  it("orders the columns for all platforms by their number of banners, and keeps only fitting ones for one", () => {
    const few = { owner: "a", repository: "few", image_platforms: ["gb"] };
    const many = { owner: "b", repository: "many", variant: "dark", image_platforms: ["gb", "nes", "snes"] };
    const other = { owner: "c", repository: "other", image_platforms: ["nes", "snes"] };
    expect(imagePackColumns([few, many, other], null).map((p) => p.repository)).toEqual(["many", "other", "few"]);
    expect(imagePackColumns([few, many, other], "gb").map((p) => p.repository)).toEqual(["few", "many"]);
  });

  it.each([
    ["a list", () => new Response(JSON.stringify([pack, { owner: 3 }])), [pack]],
    ["an HTML page", () => new Response("<html>", { status: 200 }), []],
    ["a failed request", () => new Response("", { status: 500 }), []],
    ["no network", () => Promise.reject(new TypeError("Load failed")), []],
  ])("the pack list from %s", async (_, answer, packs) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(await fetchPackList("http://site.test", async () => answer())).toEqual(packs);
    vi.restoreAllMocks();
  });

  it("unpacks the archive into its entries", async () => {
    const zip = zipSync({ "dev__banners__default/Platforms/gb.json": strToU8("{}") });
    const blobs = await fetchPackArchive("http://site.test", async () => new Response(zip));
    expect(Object.keys(blobs)).toEqual(["dev__banners__default/Platforms/gb.json"]);
  });
});

describe("why a platform file is no platform", () => {
  it.each([
    [{ platform: gb }, null],
    [{ platform: { ...gb, extra: true }, other: 1 }, null],
    [{ platform: { ...gb, year: "1989" } }, "`year` is not a whole number from 0 to 4294967295"],
    [{ platform: { ...gb, year: -1 } }, "`year` is not a whole number from 0 to 4294967295"],
    [{ platform: { ...gb, year: 19.5 } }, "`year` is not a whole number from 0 to 4294967295"],
    [{ platform: { category: "", name: "x", year: 1 } }, "missing field `manufacturer`"],
    [{ platform: [] }, "missing field `platform`"],
    [[], "the file holds no object"],
  ])("%j: %s", (file, problem) => {
    expect(platformFileProblem(file)).toBe(problem);
  });
});

describe("placing a layer on the banner", () => {
  it.each([
    ["centred at scale 1", { x: 0, y: 0, scale: 1, rotation: 0 }, 521, 165, { left: 0, top: 0, width: 521, height: 165 }],
    ["moved and halved", { x: 10.5, y: -4, scale: 0.5, rotation: 0 }, 100, 60, { left: 246, top: 63, width: 50, height: 30 }],
    ["the corner rounded down", { x: 0.4, y: 0.6, scale: 1, rotation: 0 }, 51, 15, { left: 235, top: 75, width: 51, height: 15 }],
  ])("%s", (_, layer, pictureWidth, pictureHeight, expected) => {
    expect(placement(layer, pictureWidth, pictureHeight, 521, 165)).toMatchObject(expected);
  });

  it("turns about the layer's own centre", () => {
    expect(placement({ x: 20, y: 5, scale: 2, rotation: -90 }, 10, 10, 521, 165)).toMatchObject({
      centreX: 280.5,
      centreY: 87.5,
      radians: -Math.PI / 2,
    });
  });

  it.each([
    [1, -1, ["b", "a", "c"]],
    [1, 1, ["a", "c", "b"]],
    [0, -1, ["a", "b", "c"]],
    [2, 1, ["a", "b", "c"]],
  ])("moving layer %i by %i", (index, step, order) => {
    expect(moveLayer(["a", "b", "c"], index, step as -1 | 1)).toEqual(order);
  });
});

// A card with two active platforms, one archived, one both, and a broken file.
function installCard(writes: { cmd: string; args: unknown }[] = []) {
  const files: Record<string, string> = {
    "Platforms/gb.json": JSON.stringify({ platform: gb, keep: { me: true } }, null, 4),
    "Platforms/_archive/nes.json": JSON.stringify({ platform: { ...gb, name: "NES", category: "" } }),
  };
  const cores: Record<string, string[] | null> = { "a.gb": ["gb", "gbc"], "b.gb": ["gb"], "c.broken": null };
  installFakeNative((cmd, args): Answer => {
    const { path, paths } = args as { path?: string; paths?: string[] };
    switch (cmd) {
      case "all_platform_data":
        return {
          ok: {
            active: { gb, gbc: { ...gb, name: "Game Boy Color", category: "Portable" }, both: gb },
            archived: { nes: { ...gb, name: "NES", category: "" }, both: gb },
          },
        };
      case "list_files":
        return { ok: path === "Platforms" ? ["gb.json", "gbc.json", "both.json", "broken.json", "notes.txt"] : ["nes.json", "both.json"] };
      case "list_folders":
        return { ok: Object.keys(cores) };
      case "read_text_file": {
        const core = path!.match(/^Cores\/([^/]+)\/core\.json$/)?.[1];
        if (core) return cores[core] ? { ok: JSON.stringify({ core: { metadata: { platform_ids: cores[core] } } }) } : { ok: "{" };
        return path! in files ? { ok: files[path!] } : { err: "No such file or directory (os error 2)" };
      }
      case "save_file":
      case "delete_files":
        writes.push({ cmd, args: paths ? { paths } : args });
        return { ok: true };
      default:
        return { err: `Command ${cmd} not found` };
    }
  });
  return writes;
}

describe("the platform values", () => {
  afterEach(() => vi.restoreAllMocks());

  it("fail for an id without a file with the repairable missing-platform error", async () => {
    installCard();
    const store = createStore();
    await expect(store.get(PlatformInfoSelectorFamily("gba"))).rejects.toMatchObject({
      message: "Missing platform file for: gba",
      cause: { type: "missing_platform", platform_id: "gba", repairable: true },
    });
    expect((await store.get(PlatformInfoSelectorFamily("nes"))).platform.name).toBe("NES");
  });

  it("know the cores of a platform, the platforms no core names, and the categories", async () => {
    installCard();
    const store = createStore();
    expect(await store.get(CoresForPlatformSelectorFamily("gb"))).toEqual(["a.gb", "b.gb"]);
    expect(await store.get(CoresForPlatformSelectorFamily("gbc"))).toEqual(["a.gb"]);
    expect(await store.get(platformsWithoutCoresSelector)).toEqual(["both", "nes"]);
    expect(await store.get(allCategoriesSelector)).toEqual(["Handheld", "Portable"]);
  });

  it("name the platform files that are on the card but could not be read", async () => {
    installCard();
    expect(await createStore().get(unreadablePlatformsSelector)).toEqual([{ id: "broken", archived: false, path: "Platforms/broken.json" }]);
  });

  it("count an id in both folders as active", async () => {
    installCard();
    const store = createStore();
    expect(await store.get(PlatformIsArchivedSelectorFamily("both"))).toBe(false);
    expect(await store.get(PlatformIsArchivedSelectorFamily("nes"))).toBe(true);
  });
});

describe("writing platform files", () => {
  const written = (writes: { args: unknown }[]) => {
    const { path, buffer } = writes[0].args as { path: string; buffer: Uint8Array };
    return { path, text: new TextDecoder().decode(buffer) };
  };

  it("changes one field and keeps every other key of the file, two-space indented", async () => {
    const writes = installCard();
    await savePlatformField(createStore(), "/card", "gb", false, "year", 1990);
    const { path, text } = written(writes);
    expect(path).toBe("/card/Platforms/gb.json");
    expect(text).toBe(JSON.stringify({ platform: { ...gb, year: 1990 }, keep: { me: true } }, null, 2));
  });

  it("writes an archived platform's field into the archive", async () => {
    const writes = installCard();
    await savePlatformField(createStore(), "/card", "nes", true, "category", "Uncategorised");
    const { path, text } = written(writes);
    expect(path).toBe("/card/Platforms/_archive/nes.json");
    expect(JSON.parse(text).platform.category).toBe("Uncategorised");
  });

  it("fails without writing when the file has gone", async () => {
    const writes = installCard();
    await expect(savePlatformField(createStore(), "/card", "snes", false, "name", "x")).rejects.toThrow(/No such file/);
    expect(writes).toEqual([]);
  });

  it("removes the files of each folder a platform is in, and no banner", async () => {
    const writes = installCard();
    await removePlatformFiles(createStore(), [
      { id: "both", archived: false },
      { id: "both", archived: true },
      { id: "nes", archived: true },
    ]);
    expect(writes).toEqual([{ cmd: "delete_files", args: { paths: ["Platforms/both.json", "Platforms/_archive/both.json", "Platforms/_archive/nes.json"] } }]);
  });
});

describe("searching the platforms", () => {
  const fields = ["Game Boy Color", "gbc", "Handheld", "Nintendo"];
  it.each([
    ["", true],
    ["game boy", true],
    ["GAME-BOY", true],
    ["colour", true],
    ["nitnendo", true],
    ["gbc", true],
    ["sega", false],
    ["playstation", false],
  ])("%j finds Game Boy Color: %s", (query, found) => {
    expect(searchMatches(query, fields)).toBe(found);
  });
});
