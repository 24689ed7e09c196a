// Readers of the card that several views share. Each reads its path's
// file-change tick first, so a change on the card makes it read again.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { findCleanableFiles, getFolderSize, listFolders, walkdirListFiles } from "../bridge/commands";
import { readCoreJson, type CoreJson } from "../bridge/coreJson";
import { readJSONFile } from "../bridge/readJSONFile";
import { BaseDirectory, rendersInSoftware, resolveDirectory } from "../bridge/services";
import { fsWatchTick } from "./ticks";
import { pocketPathAtom } from "./card";
import { recordFamily } from "./recordFamily";

export type { CoreJson };

export type DataJson = { data: { data_slots?: { filename?: string; [key: string]: unknown }[]; [key: string]: unknown } };

const corePath = (coreId: string, file: string) => `Cores/${coreId}/${file}`;

export const DataJSONSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    get(fsWatchTick(corePath(coreId, "data.json")));
    return readJSONFile<DataJson>(corePath(coreId, "data.json"));
  }),
);

export const CoreInfoSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    get(fsWatchTick(corePath(coreId, "core.json")));
    return readCoreJson(corePath(coreId, "core.json"));
  }),
);

export const CoreAllPlatformIdsSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => (await get(CoreInfoSelectorFamily(coreId))).core.metadata.platform_ids),
);

export const CoreMainPlatformIdSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => (await get(CoreAllPlatformIdsSelectorFamily(coreId)))[0]),
);

const sameItems = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, i) => item === b[i]);

// An unchanged list keeps its identity, so what was derived from it stays.
export const installedCoresSelector = (() => {
  let last: string[] | null = null;
  return atom(async (get) => {
    get(fsWatchTick("Cores"));
    const cores = await listFolders("Cores");
    if (last && sameItems(last, cores)) return last;
    return (last = cores);
  });
})();

export type WalkDirQuery = { path: string; extensions?: string[]; offPocket?: boolean };

const walkDirFamily = recordFamily(({ path, extensions, offPocket }: Required<WalkDirQuery>) =>
  atom(async (get) => {
    get(fsWatchTick(path));
    return walkdirListFiles(path, extensions, offPocket);
  }),
);

// Keys with their defaults filled in, so {path} and {path, extensions: []} meet.
export const WalkDirSelectorFamily = ({ path, extensions = [], offPocket = false }: WalkDirQuery) =>
  walkDirFamily({ path, extensions, offPocket });

export const CleanableFilesSelectorFamily = atomFamily((path: string) =>
  atom(async (get) => {
    get(fsWatchTick(path));
    return findCleanableFiles(path);
  }),
);

// An absolute folder's size in bytes; the tick is its path on the card.
export const FolderSizeSelectorFamily = atomFamily((folder: string) =>
  atom(async (get) => {
    const root = get(pocketPathAtom) ?? "";
    get(fsWatchTick(root ? folder.replace(root, "") : folder));
    return getFolderSize(folder);
  }),
);

// Read again when raised, for example after the cache was cleared.
export const fileCacheSizeRefreshAtom = atom(0);

export const fileCacheSizeSelector = atom(async (get) => {
  get(fileCacheSizeRefreshAtom);
  return getFolderSize(await resolveDirectory(BaseDirectory.AppCache));
});

export const homeDirSelector = atom(() => resolveDirectory(BaseDirectory.Home));

// Read once per run; a failed question counts as a GPU.
export const RendersInSoftwareSelector = atom(() => rendersInSoftware().catch(() => false));
