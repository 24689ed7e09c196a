// One typed wrapper per native command: the only place that knows command
// names and argument keys. Views call these, never invoke() itself.
import { invoke } from "./native";
import type {
  BackupSaves,
  DataSlotFile,
  FileMetadata,
  FileMtime,
  FirmwareDetails,
  FirmwareListItem,
  InstallAndUpdateCores,
  InstalledPlugin,
  Job,
  NewsFeedItem,
  PlatformLists,
  RootFile,
  SaveFileEntry,
  UpdatersFile,
} from "./records";

// Byte replies arrive as typed arrays; the JSON text form gives numbers.
function asBytes(value: unknown): Uint8Array {
  return value instanceof Uint8Array ? value : Uint8Array.from(value as ArrayLike<number>);
}

const compareText = (a: string, b: string) => a.localeCompare(b);
const trimLeadingSeparators = (path: string) => path.replace(/^[/\\]+/, "");

// Card.
export const openPocket = () => invoke<string | null>("open_pocket");
export const openPocketFolder = (path: string) => invoke<string | null>("open_pocket_folder", { pocketPath: path });

// Files on the card.
export const listFiles = (path: string) => invoke<string[]>("list_files", { path });
export const listFolders = (path: string) => invoke<string[]>("list_folders", { path });
export const readTextFile = (path: string) => invoke<string>("read_text_file", { path });
export const readBinaryFile = async (path: string) => asBytes(await invoke("read_binary_file", { path }));
export const walkdirListFiles = async (path: string, extensions: string[], offPocket = false) =>
  (await invoke<string[]>("walkdir_list_files", { path, extensions, offPocket })).sort(compareText);
export const saveFile = (path: string, bytes: Uint8Array) => invoke<boolean>("save_file", { path, buffer: bytes });
export const saveMultipleFiles = (paths: string[], data: Uint8Array[]) =>
  invoke<unknown>("save_multiple_files", { paths, data });
export const fileExists = (path: string) => invoke<boolean>("file_exists", { path });
export const createFolderIfMissing = (path: string) => invoke<boolean>("create_folder_if_missing", { path });
export const findCleanableFiles = (path: string) => invoke<string[]>("find_cleanable_files", { path });
export const getFolderSize = (folder: string) => invoke<number>("get_folder_size", { folder });
export const clearFileCache = () => invoke<null>("clear_file_cache");

// The native side answers false when any item failed; that is a failure here.
export async function deleteFiles(paths: string[]): Promise<true> {
  if (!(await invoke<boolean>("delete_files", { paths }))) throw new Error("Some files could not be deleted");
  return true;
}

export async function copyFiles(copies: { origin: string; destination: string }[]): Promise<true> {
  const pairs = copies.map(({ origin, destination }) => [origin, destination]);
  if (!(await invoke<boolean>("copy_files", { copies: pairs }))) throw new Error("Some files could not be copied");
  return true;
}

export async function getFileMetadata(filePath: string): Promise<FileMetadata> {
  const reply = await invoke<{ timestamp_secs: number; crc32: number }>("get_file_metadata", { filePath });
  return { timestamp: reply.timestamp_secs * 1000, crc32: reply.crc32 };
}

export async function findMtimeForFiles(fullFilePaths: string[]): Promise<FileMtime[]> {
  const times = await invoke<(number | null)[]>("find_mtime_for_files", { fullFilePaths });
  return fullFilePaths.map((path, i) => ({ path, mtime: times[i] ? times[i] * 1000 : null }));
}

export async function moveGame(sourcePath: string, destPath: string): Promise<void> {
  await invoke("move_game", { sourcePath: trimLeadingSeparators(sourcePath), destPath: trimLeadingSeparators(destPath) });
}

// Saves.
export const listSavesOnPocket = () => invoke<SaveFileEntry[]>("list_saves_on_pocket", {});
export async function listBackupSaves(backupPath: string): Promise<BackupSaves> {
  const reply = await invoke<BackupSaves>("list_backup_saves", { backupPath });
  return { ...reply, files: [...reply.files].sort((a, b) => a.last_modified - b.last_modified) };
}
export const listSavesInZip = (zipPath: string) => invoke<SaveFileEntry[]>("list_saves_in_zip", { zipPath });
export const backupSaves = (savePaths: string[], zipPath: string, maxCount: number) =>
  invoke<boolean>("backup_saves", { savePaths, zipPath, maxCount });
export const restoreSave = (zipPath: string, filePath: string) => invoke<null>("restore_save", { zipPath, filePath });

// Cores and their files.
export const uninstallCore = (coreName: string) => invoke<boolean>("uninstall_core", { coreName });
export const getAllUpdatersFiles = () => invoke<Record<string, UpdatersFile>>("get_all_updaters_files");
export async function installAndUpdateCores(args: InstallAndUpdateCores): Promise<void> {
  await invoke("install_and_update_cores", args);
}
export const findRequiredFiles = (coreId: string, includeAlts: boolean, archiveUrl: string) =>
  invoke<DataSlotFile[]>("find_required_files", { coreId, includeAlts, archiveUrl });
export const installArchiveFiles = (files: DataSlotFile[], archiveUrl: string, turbo: boolean, jobId: string) =>
  invoke<unknown>("install_archive_files", { files, archiveUrl, turbo, jobId });
export const checkRootFiles = (extensions: string[]) => invoke<RootFile[]>("check_root_files", { extensions });
export const getActiveJobs = () => invoke<Job[]>("get_active_jobs");
export const stopJob = (jobId: string) => invoke<null>("stop_job", { jobId });
export const listInstancePackageableCores = () => invoke<string[]>("list_instance_packageable_cores");
export const runPackagerForCore = (coreName: string) => invoke<null>("run_packager_for_core", { coreName });

// Platforms and palettes.
export const allPlatformData = () => invoke<PlatformLists>("all_platform_data");
export async function allPlatformImages(): Promise<Record<string, Uint8Array>> {
  const reply = await invoke<Record<string, unknown>>("all_platform_images");
  return Object.fromEntries(Object.entries(reply).map(([id, bytes]) => [id, asBytes(bytes)]));
}
export const archiveUnarchivePlatforms = (archive: string[], unarchive: string[]) =>
  invoke<null>("archive_unarchive_platforms", { archive, unarchive });
export const downconvertAllPalFiles = () => invoke<null>("downconvert_all_pal_files");
export const downconvertSinglePalFile = (palFilePath: string) =>
  invoke<null>("downconvert_single_pal_file", { palFilePath });

// Firmware and news.
export async function getFirmwareVersionsList(): Promise<FirmwareListItem[]> {
  const items = await invoke<(Omit<FirmwareListItem, "publishedAt"> & { publishedAt: string })[]>(
    "get_firmware_versions_list",
  );
  return items
    .map((item) => ({ ...item, publishedAt: new Date(item.publishedAt) }))
    .sort((a, b) => b.publishedAt.getTime() - a.publishedAt.getTime());
}
export const getFirmwareReleaseNotes = (version: string) =>
  invoke<FirmwareDetails>("get_firmware_release_notes", { version });
export const downloadFirmware = (url: string, fileName: string, md5: string) =>
  invoke<boolean>("download_firmware", { url, fileName, md5 });
export const getNewsFeed = () => invoke<NewsFeedItem[]>("get_news_feed");

// MiSTer.
export const beginMisterSyncSession = (host: string, user: string, password: string) =>
  invoke<boolean>("begin_mister_sync_session", { host, user, password });

// Plug-ins.
export const listAndInstallPlugins = (pluginUrls: string[], githubToken: string | null) =>
  invoke<InstalledPlugin[]>("list_and_install_plugins", { pluginUrls, githubToken });
export const runPlugin = (pluginId: string) => invoke<null>("run_plugin", { pluginId });
export const uninstallPlugin = (pluginId: string) => invoke<null>("uninstall_plugin", { pluginId });
export const killPlugin = (pluginId: string) => invoke<null>("kill_plugin", { pluginId });
