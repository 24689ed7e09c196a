// The page's side of a MiSTer session's questions: each registers its
// answer's listener before the question goes out, and gives up its listener
// when it is answered or abandoned.
import { atom } from "jotai";
import { getFileMetadata, listFolders } from "../../bridge/commands";
import { listenTo, send } from "../../bridge/events";
import type { FileMetadata, MiSTerSaveInfo, PocketSaveInfo } from "../../bridge/records";

export const HEARTBEAT_MS = 10_000;

const byLocale = (list: string[]) => [...list].sort((a, b) => a.localeCompare(b));

async function askMisterFolders(): Promise<string[]> {
  let stop = () => {};
  const answer = new Promise<string[]>((resolve) => {
    void listenTo("mister-save-sync-platform-list", (folders) => {
      stop();
      resolve(byLocale(folders));
    }).then((unlisten) => (stop = unlisten));
  });
  // The listener is registered synchronously by the page's bridge.
  await send("mister-save-sync-list-platforms", null);
  return answer;
}

// Read once per run, across sessions, on the editor's first need.
export const platformsListMiSTerSelector = atom(() => askMisterFolders());
export const platformListPocketSelector = atom(async () => byLocale(await listFolders("Saves")));

const sameRequest = (a: PocketSaveInfo, b: PocketSaveInfo) =>
  a.file === b.file && a.platforms.length === b.platforms.length && a.platforms.every((p, i) => p === b.platforms[i]);

export type Lookup = { mister: MiSTerSaveInfo; pocket: FileMetadata };

// The MiSTer's copy and the card's copy of one save, once both are known.
// Only the answer to this very request is taken, so a late answer about
// another save never lands here. `cancel` drops the listener.
export function lookUpSave(save: string, request: PocketSaveInfo): { result: Promise<Lookup>; cancel: () => void } {
  let stop: (() => void) | null = null;
  let cancelled = false;
  const mister = new Promise<MiSTerSaveInfo>((resolve) => {
    void listenTo("mister-save-sync-found-save", (info) => {
      if (!sameRequest(info.pocket_save, request)) return;
      stop?.();
      resolve(info);
    }).then((unlisten) => {
      if (cancelled) unlisten();
      else stop = unlisten;
    });
  });
  const sent = send("mister-save-sync-find-save", request);
  const result = Promise.all([mister, getFileMetadata(`Saves/${save}`), sent]).then(([info, pocket]) => ({
    mister: info,
    pocket,
  }));
  return {
    result,
    cancel: () => {
      cancelled = true;
      stop?.();
    },
  };
}
