// Writing backups: at each card opening for every location, and at once for
// a location just added. A failure stays with its location's row.
import { backupSaves, fileExists } from "../../bridge/commands";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { TessaryConfigSelector, updateConfig, type BackupLocation } from "../../state/config";
import type { AppStore } from "../../state/store";
import { AllSavesSelector, backupFailuresAtom, backupsRefreshAtom, DEFAULT_BACKUP_COUNT, effectiveBackupCount } from "./savesSelectors";

function recordFailure(store: AppStore, folder: string, error: unknown | null): void {
  const failures = { ...store.get(backupFailuresAtom) };
  if (error === null) delete failures[folder];
  else failures[folder] = errorMessage(error);
  store.set(backupFailuresAtom, failures);
}

async function backUp(store: AppStore, saves: string[], folder: string, count: number): Promise<void> {
  try {
    await backupSaves(saves, folder, count);
    recordFailure(store, folder, null);
  } catch (error) {
    recordFailure(store, folder, error);
  }
}

// One location after the other; a missing folder is skipped without a word,
// and one that fails does not keep the others from their backup.
export async function runAutomaticBackup(store: AppStore): Promise<void> {
  const locations = (await store.get(TessaryConfigSelector)).saves ?? [];
  if (locations.length === 0) return;
  const saves = await store.get(AllSavesSelector);
  for (const location of locations) {
    const folder = location.backup_location;
    let exists = false;
    try {
      exists = await fileExists(folder);
    } catch (error) {
      recordFailure(store, folder, error);
      continue;
    }
    if (exists) await backUp(store, saves, folder, effectiveBackupCount(location));
  }
  store.set(backupsRefreshAtom, (n) => n + 1);
}

// The same folder is listed once; picking it again only backs up.
export async function addBackupLocation(store: AppStore, folder: string): Promise<void> {
  const entry: BackupLocation = { type: "zip", backup_location: folder, backup_count: DEFAULT_BACKUP_COUNT };
  await updateConfig(
    "saves",
    (locations = []) => (locations.some((l) => l.backup_location === folder) ? locations : [...locations, entry]),
    store,
  );
  await backUp(store, await store.get(AllSavesSelector), folder, DEFAULT_BACKUP_COUNT);
  store.set(backupsRefreshAtom, (n) => n + 1);
}

// By position: two rows of the same folder (edited by hand) stay apart.
export async function removeBackupLocation(store: AppStore, index: number): Promise<void> {
  await updateConfig("saves", (locations = []) => locations.filter((_, i) => i !== index), store);
}
