// What the Fetch view reads: folders' files with their times, on the card or
// off it, and the files of an internet archive item.
import { atom } from "jotai";
import { findMtimeForFiles } from "../../bridge/commands";
import { WalkDirSelectorFamily } from "../../bridge/readers";
import { outsideFetch } from "../../bridge/services";
import { pocketPathAtom } from "../../state/card";
import { recordFamily } from "../../state/recordFamily";
import type { ArchiveFile, FolderFile } from "./fetchItems";
import { archiveBumpAtom, archiveHostAtom } from "./requiredFiles";

type FolderQuery = { folder: string; offPocket: boolean };

// A folder's files with their modification times, on the card or off it.
export const FolderFileInfoSelectorFamily = recordFamily(({ folder, offPocket }: FolderQuery) =>
  atom(async (get): Promise<FolderFile[]> => {
    const names = await get(WalkDirSelectorFamily({ path: folder, offPocket }));
    const base = offPocket ? folder.replace(/[\\/]+$/, "") : `${get(pocketPathAtom) ?? ""}${folder ? `/${folder}` : ""}`;
    const times = await findMtimeForFiles(names.map((name) => `${base}${name}`));
    return names.map((name, i) => ({ name, path: folder, mtime: times[i].mtime ?? 0, exists: times[i].mtime !== null }));
  }),
);

export const ArchiveItemFilesSelectorFamily = recordFamily((name: string) =>
  atom(async (get): Promise<ArchiveFile[] | null> => {
    get(archiveBumpAtom);
    const host = await get(archiveHostAtom);
    const url = `${host}/metadata/${encodeURIComponent(name)}`;
    const response = await outsideFetch(url).catch((error: unknown) => {
      throw new Error(`${url}: ${error instanceof Error ? error.message : String(error)}`);
    });
    if (!response.ok) throw new Error(`${url} answered ${response.status}`);
    const reply = (await response.json()) as { files?: ArchiveFile[] };
    return Array.isArray(reply.files) ? reply.files : null;
  }),
);
