import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";
import { fakeOutside, installFakeNative, type Answer, type OutsideAnswer } from "../testing/fakeNative";
import {
  categoryListSelector,
  DownloadURLSelectorFamily,
  installedCoresWithUpdatesSelector,
  inventoryAtom,
  inventoryAuthorListAtom,
  inventoryCategoryListAtom,
  inventoryCoreListAtom,
  inventoryFaultsAtom,
  inventoryRefreshErrorAtom,
} from "./inventory";

const release = (id: string, version: string) => ({
  id,
  releases: [{ download_url: `http://dl.test/${id}.zip`, core: { metadata: { version, platform_ids: ["gb"] } } }],
});

const DOWN = "error trying to connect: Connection refused";
// What the inventory host answers, through the native fetch service.
let inventoryHost: (url: URL) => OutsideAnswer = () => {
  throw new Error(DOWN);
};

// The inventory server: what it answers can change between reads.
function serve(documents: { cores: unknown; platforms: unknown } | "down") {
  const requests: URL[] = [];
  const server = { documents, requests };
  inventoryHost = (url) => {
    requests.push(url);
    if (server.documents === "down") throw new Error(DOWN);
    const body = url.pathname.endsWith("/cores.json") ? server.documents.cores : server.documents.platforms;
    return { body: JSON.stringify(body) };
  };
  return server;
}

function card(platforms: { active: Record<string, unknown>; archived: Record<string, unknown> } = { active: {}, archived: {} }, cores: Record<string, string> = {}) {
  const outside = fakeOutside((url) => inventoryHost(url));
  installFakeNative(async (cmd, args): Promise<Answer> => {
    const answered = await outside.answer(cmd, args);
    if (answered) return answered;
    if (cmd === "plugin:hosts|get") return { ok: { inventory: "https://inventory.test" } };
    if (cmd === "all_platform_data") return { ok: platforms };
    if (cmd === "list_folders") return { ok: Object.keys(cores) };
    if (cmd === "read_text_file") return { ok: cores[(args as { path: string }).path.split("/")[1]] };
    return { err: `Command ${cmd} not found` };
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the inventory value", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("asks both documents with a cache_bust query and drops cores without releases", async () => {
    card();
    const server = serve({
      cores: { data: [release("b.two", "1"), { id: "a.none", releases: [] }, release("a.one", "2"), release("nodot", "1")] },
      platforms: { data: [{ id: "gb", category: "Handheld" }, { id: "nes", category: "Console" }, { id: "gbc", category: "Handheld" }] },
    });
    const store = createStore();
    expect(await store.get(inventoryCoreListAtom)).toEqual(["b.two", "a.one", "nodot"]);
    expect(await store.get(inventoryAuthorListAtom)).toEqual(["", "a", "b"]);
    expect(await store.get(inventoryCategoryListAtom)).toEqual(["Console", "Handheld"]);
    expect(await store.get(DownloadURLSelectorFamily("a.none"))).toBeNull();
    expect(await store.get(DownloadURLSelectorFamily("a.one"))).toBe("http://dl.test/a.one.zip");
    expect(server.requests.map((url) => url.pathname).sort()).toEqual(["/analogue-pocket/api/v3/cores.json", "/analogue-pocket/api/v3/platforms.json"]);
    expect(server.requests.every((url) => /^\d+$/.test(url.searchParams.get("cache_bust") ?? ""))).toBe(true);
  });

  it("keeps the first entry of each id and leaves out the malformed ones, saying which", async () => {
    card();
    serve({
      cores: { data: [release("a.one", "1"), { releases: [] }, release("a.one", "2"), { id: "b.null", releases: null }, release("b.two", "1")] },
      platforms: { data: [{ id: "gb", category: "Handheld" }] },
    });
    const store = createStore();
    expect(await store.get(inventoryCoreListAtom)).toEqual(["a.one", "b.two"]);
    expect(await store.get(DownloadURLSelectorFamily("a.one"))).toBe("http://dl.test/a.one.zip");
    expect(await store.get(inventoryFaultsAtom)).toEqual([
      "entry 2: it has no text `id`",
      "entry 3 (a.one): the same id as entry 1",
      "entry 4 (b.null): its `releases` is not a list",
    ]);
  });

  it("a failed refresh keeps the last good value and says so; a good one clears it", async () => {
    card();
    const server = serve({ cores: { data: [release("a.one", "1")] }, platforms: { data: [] } });
    const store = createStore();
    const unsubscribe = store.sub(inventoryAtom, () => {});
    expect(await store.get(inventoryCoreListAtom)).toEqual(["a.one"]);

    server.documents = "down";
    await store.set(inventoryAtom);
    expect(await store.get(inventoryCoreListAtom)).toEqual(["a.one"]);
    expect(store.get(inventoryRefreshErrorAtom)).toMatch(/^https:\/\/inventory\.test\/analogue-pocket\/api\/v3\/(cores|platforms)\.json: error trying to connect: Connection refused$/);

    server.documents = { cores: { data: [release("a.one", "1"), release("b.two", "1")] }, platforms: { data: [] } };
    await store.set(inventoryAtom);
    await settle();
    expect(await store.get(inventoryCoreListAtom)).toEqual(["a.one", "b.two"]);
    expect(store.get(inventoryRefreshErrorAtom)).toBeNull();
    unsubscribe();
  });

  it("a first read that fails rejects, and reading again after a refresh tries the server again", async () => {
    card();
    const server = serve("down");
    const store = createStore();
    await expect(store.get(inventoryAtom)).rejects.toThrow(DOWN);
    server.documents = { cores: { data: [release("a.one", "1")] }, platforms: { data: [] } };
    await store.set(inventoryAtom);
    expect(await store.get(inventoryCoreListAtom)).toEqual(["a.one"]);
  });

  it("an unparsable body fails with the document's address", async () => {
    card();
    inventoryHost = () => ({ body: "<html>" });
    await expect(createStore().get(inventoryAtom)).rejects.toThrow(/^https:\/\/inventory\.test\/analogue-pocket\/api\/v3\/\w+\.json: not JSON/);
  });

  it("the category list starts with All, then the inventory's categories, then the card's, each once", async () => {
    card({
      active: { gb: { category: "Handheld", name: "", manufacturer: "", year: 0 }, arc: { category: "Arcade", name: "", manufacturer: "", year: 0 } },
      archived: { old: { category: "Computer", name: "", manufacturer: "", year: 0 } },
    });
    serve({ cores: { data: [] }, platforms: { data: [{ id: "nes", category: "Console" }, { id: "gb", category: "Handheld" }] } });
    expect(await createStore().get(categoryListSelector)).toEqual(["All", "Console", "Handheld", "Arcade", "Computer"]);

    card();
    serve({ cores: { data: [] }, platforms: { data: [] } });
    expect(await createStore().get(categoryListSelector)).toEqual(["All"]);
  });

  it("lists installed cores whose inventory version differs", async () => {
    const coreJson = (version: string) => JSON.stringify({ core: { metadata: { platform_ids: ["gb"], version } } });
    card(undefined, { "a.rc": coreJson("2.0"), "a.same": coreJson("1"), "a.local": coreJson("1") });
    serve({ cores: { data: [release("a.rc", "2.0-rc"), release("a.same", "1")] }, platforms: { data: [] } });
    expect(await createStore().get(installedCoresWithUpdatesSelector)).toEqual([
      { coreName: "a.rc", installedVersion: "2.0", latestVersion: "2.0-rc" },
    ]);
  });
});
