// What a fetch item holds against the card: which of its files are there,
// and what a Fetch sends for the rest. Pure functions, no React.
import type { DataSlotFile } from "../../bridge/records";
import type { FetchItem } from "../../state/config";
import { normalisedPath } from "../../support/safePath";

// The card configuration's tag of an internet archive item.
export const ARCHIVE_TYPE = "archive.org";

export type FilesystemFetch = { type: "filesystem"; path: string; destination: string };
export type ArchiveFetch = { type: string; name: string; destination: string; extensions: string[] };

export const isFilesystem = (item: FetchItem): item is FilesystemFetch => item.type === "filesystem";

// A file of a folder's listing, its name relative to the folder.
export type FolderFile = { name: string; path: string; mtime: number; exists: boolean };
export type ArchiveFile = { name: string; crc32?: string; mtime?: string; size?: string; [key: string]: unknown };

export type FetchStatus = "complete" | "partial" | "none";
export type FetchState<T> = { status: FetchStatus; present: number; total: number; missing: T[] };

// oxlint-disable-next-line no-control-regex -- control characters are what it finds
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

// The card folder a destination names, as "a/b" ("" for the card root), or
// null when it would not stay on the card.
export function cardFolder(destination: string): string | null {
  if (CONTROL.test(destination) || /^[A-Za-z]:/.test(destination)) return null;
  const parts = normalisedPath(destination).split("/").filter((part) => part !== "" && part !== ".");
  return parts.includes("..") ? null : parts.join("/");
}

// A folder picked in the dialog as the configuration keeps it: the card
// root's text removed. Null for a folder off the card.
export function destinationOfPicked(picked: string, root: string): string | null {
  const trimmedRoot = root.replace(/[\\/]+$/, "");
  if (picked !== trimmedRoot && !picked.startsWith(`${trimmedRoot}/`)) return null;
  const destination = picked.slice(trimmedRoot.length);
  return cardFolder(destination) === null ? null : destination;
}

function stateOf<T>(kept: T[], isPresent: (file: T) => boolean): FetchState<T> {
  const missing = kept.filter((file) => !isPresent(file));
  const present = kept.length - missing.length;
  const status: FetchStatus = kept.length > 0 && missing.length === 0 ? "complete" : present > 0 ? "partial" : "none";
  return { status, present, total: kept.length, missing };
}

const byName = (files: readonly FolderFile[]) => new Map(files.map((file) => [normalisedPath(file.name), file]));

// An origin file is there when the card has it at least as new.
export function filesystemState(origin: readonly FolderFile[], destination: readonly FolderFile[]): FetchState<FolderFile> {
  const onCard = byName(destination);
  return stateOf([...origin], (file) => {
    const copy = onCard.get(normalisedPath(file.name));
    return copy !== undefined && copy.exists && copy.mtime >= file.mtime;
  });
}

export function keptArchiveFiles(files: readonly ArchiveFile[], extensions: readonly string[]): ArchiveFile[] {
  return files.filter(
    (file) => Boolean(file.crc32) && (extensions.length === 0 || extensions.some((ending) => file.name.toLowerCase().endsWith(ending))),
  );
}

export function archiveState(
  files: readonly ArchiveFile[],
  extensions: readonly string[],
  destination: readonly FolderFile[],
): FetchState<ArchiveFile> {
  const onCard = byName(destination);
  return stateOf(keptArchiveFiles(files, extensions), (file) => {
    const copy = onCard.get(normalisedPath(file.name));
    return copy !== undefined && copy.exists && copy.mtime >= Number(file.mtime ?? 0) * 1000;
  });
}

// The pairs copy_files takes: absolute origin and absolute card path.
export function filesystemCopies(item: FilesystemFetch, folder: string, root: string, missing: readonly FolderFile[]) {
  const target = folder === "" ? root : `${root}/${folder}`;
  return missing.map((file) => {
    const name = normalisedPath(file.name);
    return { origin: `${item.path.replace(/[\\/]+$/, "")}/${name}`, destination: `${target}/${name}` };
  });
}

// The archive's own checksum, time and size go along, so that the native
// side checks the download and the status can become complete.
export function archiveDownloads(folder: string, missing: readonly ArchiveFile[]): DataSlotFile[] {
  return missing.map((file) => ({
    name: file.name,
    path: folder === "" ? normalisedPath(file.name) : `${folder}/${normalisedPath(file.name)}`,
    required: true,
    status: {
      type: "MissingButOnArchive",
      url: file.name,
      crc32: file.crc32 ?? "",
      mtime: file.mtime ?? "0",
      size: file.size ?? null,
    },
    md5: null,
  }));
}

export function archiveJobId(name: string): string {
  const bytes = new TextEncoder().encode(name);
  return `install_archive_files-${btoa(String.fromCharCode(...bytes)).replace(/=/g, "")}`;
}
