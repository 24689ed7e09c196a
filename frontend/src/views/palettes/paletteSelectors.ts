// What the Palettes view reads: the card's palettes, the games for the
// preview, and the downloadable collection.
import { unzipSync } from "fflate";
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { readBinaryFile } from "../../bridge/commands";
import { WalkDirSelectorFamily } from "../../bridge/readers";
import { httpGet, log, LogLevel } from "../../bridge/services";
import { fsWatchTick } from "../../bridge/ticks";
import { makePaletteCode, PALETTES_FOLDER, readPaletteFile } from "../../formats/palette";
import { addressesSetting } from "../../state/addresses";
import { hostsAtom } from "../../state/inventory";
import { githubHeadersSelector } from "../../state/localSettings";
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

export const palleteZipURLSelector = atom(async (get): Promise<string | null> => {
  const repo = await get(paletteRepoAtom);
  if (!repo) return null;
  const headers = await get(githubHeadersSelector);
  const response = await httpGet(`${(await get(hostsAtom)).code_hosting_api}/repos/${repo}/releases/latest`, headers);
  if (response.status !== 200) return null;
  return firstZipAsset(JSON.parse(new TextDecoder().decode(response.body)));
});

export const palleteZipBlobSelector = atom(async (get): Promise<Uint8Array | null> => {
  const url = await get(palleteZipURLSelector);
  if (!url) return null;
  const response = await httpGet(url, await get(githubHeadersSelector), 60_000);
  return response.status === 200 ? response.body : null;
});

// A download that fails shows an empty collection.
export const downloadablePalettesSelector = atom(async (get): Promise<DownloadablePalette[] | null> => {
  try {
    const zip = await get(palleteZipBlobSelector);
    return zip ? downloadablePalettes(unzipSync(zip)) : null;
  } catch (error) {
    console.warn("The palette collection could not be read", error);
    return null;
  }
});

export const DownloadablePaletteColoursSelectorFamily = atomFamily((packPath: string) =>
  atom(async (get) => {
    const palettes = await get(downloadablePalettesSelector);
    if (!palettes) throw new Error("Attempt to open null palette");
    const palette = palettes.find((candidate) => candidate.path === packPath);
    if (!palette) throw new Error("Attempt to open missing palette");
    return readPaletteFile(palette.paletteData);
  }),
);
