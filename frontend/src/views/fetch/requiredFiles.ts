// A core's BIOS and ROM files as the native side finds them, and the shared
// operation that installs a set of them as a job and follows its progress.
import { atom, useAtomValue, useStore } from "jotai";
import { atomFamily } from "jotai-family";
import { useCallback, useRef } from "react";
import { findRequiredFiles, installArchiveFiles } from "../../bridge/commands";
import { CoreAllPlatformIdsSelectorFamily } from "../../state/readers";
import type { DataSlotFile } from "../../bridge/records";
import { pageHosts } from "../../bridge/services";
import { fsWatchTick } from "../../state/ticks";
import { useProgress } from "../../components/progress/useProgress";
import { useFormats } from "../../i18n/useFormats";
import { skipAlternateAssetsSelector, TessaryConfigSelector } from "../../state/config";
import { turboDownloadsSetting } from "../../state/localSettings";

// Raised to read every archive's metadata again.
export const archiveBumpAtom = atom(0);

export function metadataUrlOf(archiveUrl: string | null | undefined): string {
  if (!archiveUrl) return "";
  const metadata = archiveUrl.replace("download", "metadata");
  return metadata.includes("updater.") ? `${metadata}/updater.php` : metadata;
}

export const archiveMetadataUrlSelector = atom(async (get) => {
  get(archiveBumpAtom);
  return metadataUrlOf((await get(TessaryConfigSelector)).archive_url);
});

// The internet archive's host, a setting of this computer.
export const archiveHostAtom = atom(async () => (await pageHosts()).archive);

export const RequiredFileInfoSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    for (const platform of await get(CoreAllPlatformIdsSelectorFamily(coreId))) get(fsWatchTick(`Assets/${platform}`));
    const includeAlts = !(await get(skipAlternateAssetsSelector));
    return findRequiredFiles(coreId, includeAlts, await get(archiveMetadataUrlSelector));
  }),
);

const STATUS_ORDER = ["RootNeedsUpdate", "FoundAtRoot", "NeedsUpdateFromArchive", "MissingButOnArchive", "NotFound", "Exists"];

const archiveSize = (file: DataSlotFile): number | null => {
  const size = "size" in file.status ? file.status.size : null;
  return size === null || size === undefined ? null : Number(size);
};

// Roots first, then what can be fetched (largest first), then what cannot, then what is there.
export function sortRequiredFiles(files: readonly DataSlotFile[]): DataSlotFile[] {
  return [...files].sort((a, b) => {
    const byStatus = STATUS_ORDER.indexOf(a.status.type) - STATUS_ORDER.indexOf(b.status.type);
    if (byStatus !== 0) return byStatus;
    const [sizeA, sizeB] = [archiveSize(a), archiveSize(b)];
    if (sizeA !== null && sizeB !== null && sizeA !== sizeB) return sizeB - sizeA;
    return a.name.localeCompare(b.name);
  });
}

// "NeedsUpdateFromArchive" is "needs_update_from_archive".
export const statusKey = (type: string) => type.replace(/(?!^)([A-Z])/g, "_$1").toLowerCase();

export const NO_ARCHIVE_URL = "Attempt to download without an `archive_url` set";

export const REQUIRED_FILES_JOB = "install_archive_files";

export function useInstallRequiredFiles(jobId: string = REQUIRED_FILES_JOB) {
  const store = useStore();
  const progress = useProgress(jobId);
  const { size } = useFormats();
  const startedAt = useRef(Date.now());
  const { archive_url } = useAtomValue(TessaryConfigSelector);

  const installRequiredFiles = useCallback(
    async (files: DataSlotFile[], archiveUrl?: string) => {
      const url = archiveUrl || archive_url;
      if (!url) throw new Error(NO_ARCHIVE_URL);
      startedAt.current = Date.now();
      const turbo = await Promise.resolve(store.get(turboDownloadsSetting)).catch(() => ({ enabled: false }));
      await installArchiveFiles(files, url, turbo.enabled, jobId);
    },
    [archive_url, jobId, store],
  );

  const seconds = (Date.now() - startedAt.current) / 1000;
  const speed = progress.completed > 0 && seconds > 0 ? size(progress.completed / seconds) : "";
  return {
    installRequiredFiles,
    percent: progress.percent,
    inProgress: progress.inProgress,
    message: progress.message,
    remainingTime: progress.remainingTime,
    speed,
  };
}
