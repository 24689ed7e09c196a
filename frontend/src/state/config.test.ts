import { afterEach, describe, expect, it } from "vitest";
import { createStore } from "jotai";
import { configChangesAtom, disconnectPocket, setPocketPath } from "./card";
import { skipAlternateAssetsSelector, TessaryConfigSelector, updateConfig, type TessaryConfig } from "./config";
import { fakeCard, installFakeNative } from "../testing/fakeNative";

const root = "/media/card";
const created = `{
  "version": "7.2.1",
  "colour": "black",
  "archive_url": null,
  "saves": [],
  "skipAlternateAssets": true,
  "hidden_cores": [],
  "gb_palette_convert": true,
  "plugins": []
}`;

function openCard(files: Record<string, string> = {}) {
  const fake = fakeCard(root, files);
  const native = installFakeNative(fake.answer);
  const store = createStore();
  setPocketPath(root, store);
  return { ...fake, native, store };
}

describe("the card configuration", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("is created on a card without it, with the eight keys in order and no final line break", async () => {
    const { card, store } = openCard();
    const record = await store.get(TessaryConfigSelector);
    expect(card.get("tessary.json")).toBe(created);
    expect(Object.keys(record)).toEqual([
      "version",
      "colour",
      "archive_url",
      "saves",
      "skipAlternateAssets",
      "hidden_cores",
      "gb_palette_convert",
      "plugins",
    ]);
  });

  it("writes the whole record after a change, keeping unknown keys and their order", async () => {
    const { card, store } = openCard({
      "tessary.json": '{"version":"7.0.0","colour":"red","mystery":{"a":1},"button_colour":"blue","plugins":[]}',
    });
    await updateConfig("colour", "white", store);
    await updateConfig("button_colour", undefined, store);
    await updateConfig("hidden_cores", (hidden) => [...(hidden ?? []), "a.b"], store);
    expect(card.get("tessary.json")).toBe(
      '{\n  "version": "7.0.0",\n  "colour": "white",\n  "mystery": {\n    "a": 1\n  },\n  "plugins": [],\n  "hidden_cores": [\n    "a.b"\n  ]\n}',
    );
  });

  it("keeps both of two quick changes, and the file ends with the last record", async () => {
    const { card, store } = openCard({ "tessary.json": created });
    await Promise.all([
      updateConfig("hidden_cores", (hidden) => [...(hidden ?? []), "a.one"], store),
      updateConfig("hidden_cores", (hidden) => [...(hidden ?? []), "b.two"], store),
    ]);
    expect((await store.get(TessaryConfigSelector)).hidden_cores).toEqual(["a.one", "b.two"]);
    expect(JSON.parse(card.get("tessary.json")!).hidden_cores).toEqual(["a.one", "b.two"]);
  });

  it("rejects a failed write and shows the record the card holds again", async () => {
    const { card, store, failWrites } = openCard({ "tessary.json": created });
    const read = await store.get(TessaryConfigSelector);
    failWrites.next = 1;
    await expect(updateConfig("colour", "glow", store)).rejects.toBe("No space left on device (os error 28)");
    expect((await store.get(TessaryConfigSelector)).colour).toBe(read.colour);
    expect(card.get("tessary.json")).toBe(created);

    // After a write that landed, the record of that write.
    await updateConfig("colour", "red", store);
    failWrites.next = 1;
    await expect(updateConfig("hide_ai_score", true, store)).rejects.toBe("No space left on device (os error 28)");
    const shown = await store.get(TessaryConfigSelector);
    expect([shown.colour, shown.hide_ai_score]).toEqual(["red", undefined]);
    expect(JSON.parse(card.get("tessary.json")!).colour).toBe("red");
  });

  it("fails a file that does not parse with the repairable error, and writes nothing", async () => {
    const { card, store } = openCard({ "tessary.json": '{"version": "7.2.1", "saves": [' });
    const error = await Promise.resolve(store.get(TessaryConfigSelector)).catch((e: Error) => e);
    expect(error).toMatchObject({
      message: "Failed to parse JSON file tessary.json: EOF while parsing a list at line 1 column 31",
      cause: { repairable: true, type: "json_error", path: "tessary.json" },
    });
    expect(card.get("tessary.json")).toBe('{"version": "7.2.1", "saves": [');
  });

  it.each<[string, object, TessaryConfig, string | null]>([
    ["a file of an older version, without most keys", { version: "6.0.0", colour: "red" }, { version: "6.0.0", colour: "red" }, null],
    [
      "values of the wrong kind, beside good ones and an unknown key",
      { colour: 3, archive_url: "https://archive.example", hidden_cores: "a.b", plugins: ["https://p"], mystery: [1], hide_ai_score: "yes" },
      { archive_url: "https://archive.example", plugins: ["https://p"], mystery: [1] },
      "Config File tessary.json: `colour`: expected text, found a number, left out; `hidden_cores`: expected a list, found text, left out; `hide_ai_score`: expected true or false, found text, left out",
    ],
    [
      "a bad backup location and a bad fetch among good ones",
      {
        saves: [{ type: "zip", backup_location: "/backups", backup_count: 6 }, { type: "zip", backup_location: 4, backup_count: 6 }],
        fetches: [
          { type: "filesystem", path: "roms", destination: "Assets/nes/common" },
          { type: "archive.org", name: "set", destination: "Assets/gb/common", extensions: ["gb", 5] },
          { type: "archive.org", destination: "Assets/gb/common", extensions: [] },
        ],
      },
      {
        saves: [{ type: "zip", backup_location: "/backups", backup_count: 6 }],
        fetches: [
          { type: "filesystem", path: "roms", destination: "Assets/nes/common" },
          { type: "archive.org", name: "set", destination: "Assets/gb/common", extensions: ["gb"] },
        ],
      },
      "Config File tessary.json: `saves`: item 2 left out, `backup_location`: expected text, found a number; `fetches`: item 2: `extensions`: item 2 left out, expected text, found a number; `fetches`: item 3 left out, `name` is missing",
    ],
    ["a list in place of the record", [1, 2], {}, "Config File tessary.json: expected an object, found a list, defaults used"],
  ])("reads %s key by key, and leaves the file as it is", async (_, file, record, warning) => {
    const text = JSON.stringify(file);
    const { card, store, native } = openCard({ "tessary.json": text });
    expect(await store.get(TessaryConfigSelector)).toEqual(record);
    const logged = native.invocations().filter(({ cmd }) => cmd === "plugin:log|log");
    expect(logged.map(({ args }) => (args as { message: string }).message)).toEqual(warning ? [warning] : []);
    expect(card.get("tessary.json")).toBe(text);
  });

  it("reads an absent skipAlternateAssets as true", async () => {
    const { store } = openCard({ "tessary.json": '{"version":"7.2.1","colour":"black"}' });
    expect(await store.get(skipAlternateAssetsSelector)).toBe(true);
  });

  it("without a card gives a default that touches no file and keeps its colour", async () => {
    const native = installFakeNative(fakeCard(root).answer);
    const store = createStore();
    const first = await store.get(TessaryConfigSelector);
    expect(["white", "black"]).toContain(first.colour);
    expect(Object.keys(first)).toEqual(["version", "colour", "archive_url", "saves", "skipAlternateAssets", "hidden_cores", "plugins"]);
    for (let i = 0; i < 20; i++) expect((await store.get(TessaryConfigSelector)).colour).toBe(first.colour);
    expect(native.invocations().map((i) => i.cmd)).toEqual(["plugin:app|version"]);
  });

  it("reads the next card's own file after a disconnect", async () => {
    const { card, store } = openCard({ "tessary.json": created });
    await updateConfig("colour", "red", store);
    await disconnectPocket(store);
    expect(store.get(configChangesAtom)).toBeNull();
    card.set("tessary.json", '{"version":"7.2.1","colour":"pink"}');
    setPocketPath(root, store);
    expect((await store.get(TessaryConfigSelector)).colour).toBe("pink");
  });
});
