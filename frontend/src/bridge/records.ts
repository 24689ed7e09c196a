// The records that cross between the native side and the page, with the
// keys the native side writes.

export type SaveFileEntry = { last_modified: number; crc32: number; filename: string };
export type BackupSaves = { files: SaveFileEntry[]; exists: boolean };

export type FileMetadata = { timestamp: number; crc32: number };
export type FileMtime = { path: string; mtime: number | null };

export type ProgressMessage = { token: string; param: string | null };
export type ProgressEvent = {
  finished: boolean;
  progress: number;
  message: ProgressMessage | null;
  complete_units: number;
  total_units: number;
  context: string | null;
};

export type RootFile =
  | { type: "Zipped"; zip_file: string; inner_file: string; crc32: number; md5: string }
  | { type: "UnZipped"; file_name: string; crc32: number; md5: string };

export type ArchiveFile = { url: string; crc32: string; mtime: string | null; size: string | null };

export type DataSlotFileStatus =
  | { type: "Exists" }
  | ({ type: "NeedsUpdateFromArchive" } & ArchiveFile)
  | ({ type: "MissingButOnArchive" } & ArchiveFile)
  | { type: "FoundAtRoot"; root: RootFile }
  | { type: "RootNeedsUpdate"; root: RootFile }
  | { type: "NotFound" }
  | { type: "NotChecked" };

export type DataSlotFile = {
  name: string;
  path: string;
  required: boolean;
  status: DataSlotFileStatus;
  md5: string | null;
};

export type Job = { id: string; status: "Running" | "Stopping" };

export type UpdateOptions = {
  retain_platform_files: boolean;
  archive_url?: string;
  include_alternate_files: boolean;
  fast_downloads: boolean;
};
export type InstallAndUpdateCores = { installList: string[]; updateList: string[]; options: UpdateOptions };
export type UpdatersFile = { plugins?: string[] | null; [key: string]: unknown };

export type PlatformData = { category: string; name: string; manufacturer: string; year: number };
export type PlatformLists = { active: Record<string, PlatformData>; archived: Record<string, PlatformData> };

export type FirmwareListItem = { version: string; product: string; publishedAt: Date; url: string };
export type FirmwareDetails = {
  version: string;
  product: string;
  published_at: string;
  url: string;
  download_url: string | null;
  file_size: string | null;
  md5: string | null;
  release_notes_html: string;
};

export type NewsFeedItem = { title: string; link: string; published: number; content: string; categories: string[] };

export type InstalledPlugin = {
  id: string;
  version: string;
  name: string;
  github_url: string;
  logo_url: string | null;
  description: string | null;
};

// Events from the native side.
export type PocketFsEvent = {
  events: { type: unknown; paths: string[]; attrs: unknown }[];
  pocket_path: string;
};

export type UpdateEvent =
  | { type: "PhaseZeroStartedEvent" }
  | { type: "PhaseOneStartedEvent" }
  | {
      type: "PhaseOneCoreDownloadProgressEvent";
      core_name: string;
      download_progress: number;
      core_index: number;
      total_core_count: number;
      download_type: "Update" | "Install";
    }
  | { type: "PhaseOneErrorEvent"; error: string }
  | { type: "PhaseTwoStartedEvent" }
  | { type: "PhaseTwoProgressEvent"; processed_cores: number; total_cores: number }
  | { type: "PhaseThreeStartedEvent" }
  | {
      type: "PhaseThreeDownloadProgressEvent";
      core_name: string;
      file_name: string;
      file_bytes: number;
      download_progress: number;
      file_index: number;
      file_index_for_core: number;
      total_file_count: number;
      total_file_count_for_core: number;
      elapsed_time: number;
      downloaded_bytes: number;
      remaining_bytes: number;
    }
  | { type: "PhaseThreeErrorEvent"; error: string }
  | {
      type: "Finish";
      updated_cores: string[];
      installed_cores: string[];
      downloaded_files_per_core: Record<string, string[]>;
      total_time: number;
    };

export type SkipEvent = { type: "File" } | { type: "Core"; core_name: string };

export type InstallInfo = { core_name: string; zip_url: string; github_token: string | null };
export type InstallZipEvent = {
  type: "InstallZipEvent";
  title: string;
  files: { exists: boolean; path: string }[];
  progress?: { max: number; value: number };
};
export type InstallConfirmation = {
  type: "InstallConfirmation";
  paths: string[];
  handle_moved_files: boolean;
  allow: boolean;
  delete_missing?: boolean;
};
export type InstallZipDownloadProgress = { type: "DownloadProgress"; url: string; downloaded: number; total_size: number };
export type ReplaceConfirmRequest = { type: "ReplaceConfirmEvent"; previous_core_names: string[] };
export type ReplaceConfirmResponse = { type: "ReplaceConfirmation"; allow: boolean };
export type InstallZipFinished = { type: "ZipInstallFinished"; error: string | null };

export type InstancePackagerEvent = { file_name: string; success: boolean; message: string | null };

export type PocketSaveInfo = { file: string; platforms: string[] };
export type Transfer = { from: string; to: string };
export type MiSTerSaveInfo = {
  path: string | null;
  timestamp: number | null;
  pocket_save: PocketSaveInfo;
  crc32: number | null;
};

export type PluginMessage =
  | { Choice: { name: string; query: string; choices: string[] } }
  | { Text: { name: string; query: string } }
  | "Exit";
export type HostMessage = { Answer: { name: string; value: string } } | "Kill";
