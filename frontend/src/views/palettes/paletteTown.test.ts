import { zipSync } from "fflate";
import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";
import { encodePaletteFile, NEW_PALETTE } from "../../formats/palette";
import { DEFAULT_ADDRESSES } from "../../state/addresses";
import { fakeOutside, installFakeNative, type Answer } from "../../testing/fakeNative";
import {
  DownloadablePaletteColoursSelectorFamily,
  downloadablePalettesSelector,
  paletteCollectionRefreshAtom,
  paletteCollectionSelector,
  paletteRepoAtom,
} from "./paletteSelectors";

const API = "http://127.0.0.1:9/api";
const ZIP_URL = "http://127.0.0.1:9/download/palettes.zip";

// The framework's HTTP service, answering by URL; an unknown one is refused.
function serve(routes: Record<string, { status: number; body: Uint8Array }>) {
  const outside = fakeOutside((url) => {
    const route = routes[url.href];
    if (!route) throw new Error("connection refused");
    return route;
  });
  return {
    requests: outside.requests,
    async answer(cmd: string, args: unknown): Promise<Answer> {
      const answered = await outside.answer(cmd, args);
      if (answered) return answered;
      const { path } = args as { path?: string };
      if (cmd === "plugin:fs|exists") return { ok: path === "addresses.json" };
      if (cmd === "plugin:fs|read_text_file") return { ok: JSON.stringify({ ...DEFAULT_ADDRESSES, palette_collection: "someone/palettes" }) };
      if (cmd === "plugin:hosts|get") return { ok: { code_hosting: "http://127.0.0.1:9", code_hosting_api: API } };
      if (cmd === "plugin:credentials|get") return { ok: "token-123" };
      return { err: `unexpected ${cmd}` };
    },
  };
}

const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const release = { assets: [{ name: "palettes.zip", browser_download_url: ZIP_URL }] };

describe("the downloadable palette collection", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("reads the palettes of the latest release's zip, asking with the user's token", async () => {
    const zip = zipSync({ "Assets/gb/common/Palettes/Nature/Forest.pal": encodePaletteFile(NEW_PALETTE) });
    const server = serve({ [`${API}/repos/someone/palettes/releases/latest`]: { status: 200, body: json(release) }, [ZIP_URL]: { status: 200, body: zip } });
    installFakeNative((cmd, args) => server.answer(cmd, args));
    const store = createStore();
    expect(await store.get(paletteRepoAtom)).toBe("someone/palettes");
    const palettes = await store.get(downloadablePalettesSelector);
    expect(palettes?.map((palette) => palette.path)).toEqual(["Nature/Forest.pal"]);
    expect(await store.get(DownloadablePaletteColoursSelectorFamily("Nature/Forest.pal"))).toEqual(NEW_PALETTE);
    await expect(store.get(DownloadablePaletteColoursSelectorFamily("Gone.pal"))).rejects.toThrow("Attempt to open missing palette");
    expect(server.requests.map((request) => request.url)).toEqual([`${API}/repos/someone/palettes/releases/latest`, ZIP_URL]);
    expect(server.requests[0].headers).toEqual({ Authorization: "Bearer token-123" });
  });

  const latest = `${API}/repos/someone/palettes/releases/latest`;
  it.each([
    ["no release", { [latest]: { status: 404, body: json({ message: "Not Found" }) } }, null],
    ["a release without a zip", { [latest]: { status: 200, body: json({ assets: [] }) } }, null],
    ["an unreachable interface", {}, "http://127.0.0.1:9/api/repos/someone/palettes/releases/latest: connection refused"],
    ["a refused release list", { [latest]: { status: 403, body: json({}) } }, "http://127.0.0.1:9/api/repos/someone/palettes/releases/latest: answered 403"],
    ["a zip that is not there", { [latest]: { status: 200, body: json(release) }, [ZIP_URL]: { status: 404, body: new Uint8Array() } }, `${ZIP_URL}: answered 404`],
    ["a broken zip", { [latest]: { status: 200, body: json(release) }, [ZIP_URL]: { status: 200, body: new Uint8Array([1, 2, 3]) } }, "invalid zip data"],
  ])("shows no palettes after %s, and says why when it failed", async (_, routes, error) => {
    const server = serve(routes as Record<string, { status: number; body: Uint8Array }>);
    installFakeNative((cmd, args) => server.answer(cmd, args));
    const store = createStore();
    expect(await store.get(paletteCollectionSelector)).toEqual({ palettes: null, error });
    await expect(store.get(DownloadablePaletteColoursSelectorFamily("x.pal"))).rejects.toThrow("Attempt to open null palette");
  });

  it("downloads again on Retry", async () => {
    const zip = { status: 500, body: zipSync({ "Forest.pal": encodePaletteFile(NEW_PALETTE) }) };
    const server = serve({ [latest]: { status: 200, body: json(release) }, [ZIP_URL]: zip });
    installFakeNative((cmd, args) => server.answer(cmd, args));
    const store = createStore();
    expect((await store.get(paletteCollectionSelector)).error).toBe(`${ZIP_URL}: answered 500`);
    zip.status = 200;
    store.set(paletteCollectionRefreshAtom, (count) => count + 1);
    expect((await store.get(paletteCollectionSelector)).palettes?.map((palette) => palette.path)).toEqual(["Forest.pal"]);
  });
});
