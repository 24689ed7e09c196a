// What the saves views read: the saves on the card, each backup location's
// archives and their contents. The MiSTer sync screen reads AllSavesSelector too.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { listBackupSaves, listSavesInZip, listSavesOnPocket } from "../../bridge/commands";
import { WalkDirSelectorFamily } from "../../state/readers";
import { fsWatchTick } from "../../state/ticks";
import type { BackupLocation } from "../../state/config";
import type { BackupWithFiles } from "./timeline";

export const SAVES_FOLDER = "Saves";

// Every ".sav" below "Saves", as card paths below it without a leading "/".
export const AllSavesSelector = atom(async (get) =>
  (await get(WalkDirSelectorFamily({ path: SAVES_FOLDER, extensions: [".sav"] }))).map((path) => path.replace(/^\//, "")),
);

export const pocketSavesFilesListSelector = atom(async (get) => {
  get(fsWatchTick(SAVES_FOLDER));
  return listSavesOnPocket();
});

// Raised after backups were written: every location is listed again.
export const backupsRefreshAtom = atom(0);

export const BackupZipsSelectorFamily = atomFamily((backupPath: string) =>
  atom(async (get) => {
    get(backupsRefreshAtom);
    return listBackupSaves(backupPath);
  }),
);

export const backupArchivePath = (location: string, archive: string) => `${location}/${archive}`;

// An archive never changes once written: read once per path and run.
export const SaveZipFilesListSelectorFamily = atomFamily((zipPath: string) => atom(() => listSavesInZip(zipPath)));

export const AllBackupZipsFilesSelectorFamily = atomFamily((backupPath: string) =>
  atom(async (get): Promise<BackupWithFiles[]> => {
    const { files } = await get(BackupZipsSelectorFamily(backupPath));
    return Promise.all(
      files.map(async (zip) => ({ zip, files: await get(SaveZipFilesListSelectorFamily(backupArchivePath(backupPath, zip.filename))) })),
    );
  }),
);

// The last automatic backup's failure of each location, by folder.
export const backupFailuresAtom = atom<Record<string, string>>({});

export const DEFAULT_BACKUP_COUNT = 6;

// A count edited by hand that is not a whole number of at least 1 keeps six.
export function effectiveBackupCount(location: BackupLocation): number {
  const count: unknown = location.backup_count;
  return typeof count === "number" && Number.isInteger(count) && count >= 1 ? count : DEFAULT_BACKUP_COUNT;
}
