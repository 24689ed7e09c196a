// What the Palettes view reads: the card's palettes, the games for the
// preview, and the downloadable collection.
import { unzipSync } from "fflate";
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { readBinaryFile } from "../../bridge/commands";
import { WalkDirSelectorFamily } from "../../state/readers";
import { OutsideReadError } from "../../bridge/outside";
import { httpGet, log, LogLevel } from "../../bridge/services";
import { fsWatchTick } from "../../state/ticks";
import { makePaletteCode, PALETTES_FOLDER, readPaletteFile } from "../../formats/palette";
import { addressesSetting } from "../../state/addresses";
import { hostsAtom } from "../../state/inventory";
import { githubHeadersSelector } from "../../state/localSettings";
import { errorMessage } from "../../support/errorMessage";
import { downloadablePalettes, firstZipAsset, type DownloadablePalette } from "./paletteLogic";

export const palettesListSelector = atom(async (get) => get(WalkDirSelectorFamily({ path: PALETTES_FOLDER, extensions: ["pal"] })));

const PaletteBytesFamily = atomFamily((palettePath: string) =>
  atom(async (get) => {
    const path = `${PALETTES_FOLDER}${palettePath}`;
    get(fsWatchTick(path));
    return readBinaryFile(path);
  }),
);

export const PaletteColoursSelectorFamily = atomFamily((palettePath: string) =>
  atom(async (get) => readPaletteFile(await get(PaletteBytesFamily(palettePath)))),
);

export const PaletteCodeSelectorFamily = atomFamily((palettePath: string) =>
  atom(async (get) => {
    const { code, error } = makePaletteCode(await get(PaletteBytesFamily(palettePath)), palettePath);
    if (error) void log(LogLevel.Error, `Palette Code error: ${palettePath} - ${error}`).catch(() => undefined);
    return code;
  }),
);

export const GAMES_FOLDER = "Assets/gb";

export const gameBoyGamesSelector = atom(async (get) => get(WalkDirSelectorFamily({ path: GAMES_FOLDER, extensions: ["gb"] })));

export const GameBoyGameSelectorFamily = atomFamily((gamePath: string) =>
  atom(async (get) => {
    const path = `${GAMES_FOLDER}/${gamePath.replace(/^[/\\]+/, "")}`;
    get(fsWatchTick(path));
    return readBinaryFile(path);
  }),
);

// The downloadable collection: a repository ("owner/name") on the
// code-hosting site whose latest release carries a zip of palettes. It is a
// setting; none set, no collection (and no button for it).
export const paletteRepoAtom = atom(async (get) => (await get(addressesSetting)).palette_collection.trim());

export const repoPageSelector = atom(async (get) => `${(await get(hostsAtom)).code_hosting}/${await get(paletteRepoAtom)}`);

// Bumped by the dialog's Retry: the collection is downloaded again.
export const paletteCollectionRefreshAtom = atom(0);

// A GET of the collection's host; a request that fails or answers with another
// status than 200 (404 aside, when `missing` allows it) is an error naming the address.
async function collectionGet(url: string, headers: Record<string, string>, connectTimeout?: number, missing = false) {
  let response;
  try {
    response = await httpGet(url, headers, connectTimeout);
  } catch (error) {
    throw new OutsideReadError(new URL(url), errorMessage(error));
  }
  if (response.status === 404 && missing) return null;
  if (response.status !== 200) throw new OutsideReadError(new URL(url), `answered ${response.status}`);
  return response.body;
}

export const paletteZipURLSelector = atom(async (get): Promise<string | null> => {
  get(paletteCollectionRefreshAtom);
  const repo = await get(paletteRepoAtom);
  if (!repo) return null;
  const headers = await get(githubHeadersSelector);
  // A repository without a release answers 404: no collection, not a failure.
  const body = await collectionGet(`${(await get(hostsAtom)).code_hosting_api}/repos/${repo}/releases/latest`, headers, undefined, true);
  return body ? firstZipAsset(JSON.parse(new TextDecoder().decode(body))) : null;
});

export const paletteZipBlobSelector = atom(async (get): Promise<Uint8Array | null> => {
  const url = await get(paletteZipURLSelector);
  if (!url) return null;
  return collectionGet(url, await get(githubHeadersSelector), 60_000);
});

// The collection's palettes, or none; a download that fails shows no
// palettes and says why.
export const paletteCollectionSelector = atom(async (get): Promise<{ palettes: DownloadablePalette[] | null; error: string | null }> => {
  try {
    const zip = await get(paletteZipBlobSelector);
    return { palettes: zip ? downloadablePalettes(unzipSync(zip)) : null, error: null };
  } catch (error) {
    return { palettes: null, error: errorMessage(error) };
  }
});

export const downloadablePalettesSelector = atom(async (get) => (await get(paletteCollectionSelector)).palettes);

export const DownloadablePaletteColoursSelectorFamily = atomFamily((packPath: string) =>
  atom(async (get) => {
    const palettes = await get(downloadablePalettesSelector);
    if (!palettes) throw new Error("Attempt to open null palette");
    const palette = palettes.find((candidate) => candidate.path === packPath);
    if (!palette) throw new Error("Attempt to open missing palette");
    return readPaletteFile(palette.paletteData);
  }),
);
