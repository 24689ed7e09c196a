// What the Fetch view reads: folders' files with their times, on the card or
// off it, and the files of an internet archive item.
import { atom, useAtomValue, useSetAtom } from "jotai";
import { atomFamily } from "jotai-family";
import { startTransition, useEffect, useRef } from "react";
import { findMtimeForFiles, walkdirListFiles } from "../../bridge/commands";
import { tickKey } from "../../bridge/paths";
import { fsWatchTick } from "../../state/ticks";
import { outsideFetch } from "../../bridge/services";
import { pocketPathAtom } from "../../state/card";
import { recordFamily } from "../../state/recordFamily";
import type { ArchiveFile, FolderFile } from "./fetchItems";
import { archiveBumpAtom, archiveHostAtom } from "./requiredFiles";

type FolderQuery = { folder: string; offPocket: boolean };

// Files land one by one while a row's copy or download runs: its folders are
// read again once their changes have settled for this long.
export const FOLDER_SETTLE_MS = 400;

// A folder's file-change tick as the rows read it: passed on once its changes settle.
const settledTickFamily = atomFamily((_key: string) => atom(0));

// Keeps the settled tick of a row's folder following its file-change tick.
export function useSettledFolder(folder: string): void {
  const tick = useAtomValue(fsWatchTick(folder));
  const settle = useSetAtom(settledTickFamily(tickKey(folder)));
  const first = useRef(tick);
  useEffect(() => {
    // The first read of the row needs no second one.
    if (tick === first.current) return;
    const timer = setTimeout(() => startTransition(() => settle(tick)), FOLDER_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [tick, settle]);
}

// A folder's files with their modification times, on the card or off it.
export const FolderFileInfoSelectorFamily = recordFamily(({ folder, offPocket }: FolderQuery) =>
  atom(async (get): Promise<FolderFile[]> => {
    get(settledTickFamily(tickKey(folder)));
    const names = await walkdirListFiles(folder, [], offPocket);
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
