// The timeline of one backup location: every save's versions across the
// location's backups, and the bars that show when its contents changed.
// Pure: no React, no bridge.
import type { SaveFileEntry } from "../../bridge/records";

export type BackupWithFiles = { zip: SaveFileEntry; files: SaveFileEntry[] };

export type SaveVersion = { zip: SaveFileEntry; last_modified: number; crc32: number };

export type SaveHistory = { path: string; versions: SaveVersion[] };

export type BarLabel = "current" | "older" | "newer";

export type Bar = {
  crc32: number;
  // Columns by index, both ends included.
  start: number;
  end: number;
  // The backup to restore this value from.
  zip: SaveFileEntry;
  label: BarLabel;
};

// Card paths and archive paths meet without leading separators and with "/".
export const normaliseSavePath = (path: string) => path.replace(/\\/g, "/").replace(/^\/+/, "");

export const platformOfSave = (path: string) => path.split(/[/\\]/).filter(Boolean)[0] ?? "";

export const columnName = (backup: SaveFileEntry) => `c${backup.last_modified.toString(16)}`;

// Saves in the order in which they first occur, each with its versions in
// backup order (oldest first). Archives list their entries as "/gb/x.sav".
export function saveHistories(backups: readonly BackupWithFiles[]): SaveHistory[] {
  const byPath = new Map<string, SaveVersion[]>();
  for (const { zip, files } of backups) {
    for (const file of files) {
      const path = normaliseSavePath(file.filename);
      if (!path.endsWith(".sav")) continue;
      let versions = byPath.get(path);
      if (!versions) byPath.set(path, (versions = []));
      versions.push({ zip, last_modified: file.last_modified, crc32: file.crc32 });
    }
  }
  return [...byPath].map(([path, versions]) => ({ path, versions }));
}

export function filterHistories(histories: readonly SaveHistory[], hideUnchanged: boolean, search: string): SaveHistory[] {
  const needle = search.toLowerCase();
  return histories.filter(
    ({ path, versions }) =>
      (!hideUnchanged || new Set(versions.map((v) => v.crc32)).size > 1) && path.toLowerCase().includes(needle),
  );
}

export type PlatformGroup = { platform: string; saves: SaveHistory[] };

export function groupByPlatform(histories: readonly SaveHistory[]): PlatformGroup[] {
  const groups = new Map<string, SaveHistory[]>();
  for (const history of histories) {
    const platform = platformOfSave(history.path);
    let saves = groups.get(platform);
    if (!saves) groups.set(platform, (saves = []));
    saves.push(history);
  }
  return [...groups].map(([platform, saves]) => ({ platform, saves }));
}

// The CRC-32 of each save now on the card, by normalised path.
export function currentCrcs(current: readonly SaveFileEntry[]): Map<string, number> {
  return new Map(current.map((entry) => [normaliseSavePath(entry.filename), entry.crc32]));
}

// One bar per distinct value: from the first version holding it to the end
// of that run of equal versions. A backup without the save does not break a
// run, and a value that comes back after another is not drawn again.
export function barsFor(history: SaveHistory, columns: readonly SaveFileEntry[], currentCrc: number | undefined): Bar[] {
  const column = (zip: SaveFileEntry) => columns.findIndex((backup) => backup.filename === zip.filename);
  const drawn = new Set<number>();
  const runs: Omit<Bar, "label">[] = [];
  let open: Omit<Bar, "label"> | null = null;
  for (const version of history.versions) {
    if (open && open.crc32 === version.crc32) {
      open.end = column(version.zip);
      continue;
    }
    open = null;
    if (drawn.has(version.crc32)) continue;
    drawn.add(version.crc32);
    const at = column(version.zip);
    open = { crc32: version.crc32, start: at, end: at, zip: version.zip };
    runs.push(open);
  }
  const currentRun = runs.find((run) => run.crc32 === currentCrc);
  return runs.map((run) => ({
    ...run,
    label:
      run === currentRun
        ? "current"
        : currentRun && run.zip.last_modified >= currentRun.zip.last_modified
          ? "newer"
          : "older",
  }));
}
