// What the Platforms view writes to the card. Every write renews the
// platforms' file-change ticks, so the view shows the card's new state even
// before the card's own change events arrive.
import { startTransition } from "react";
import { archiveUnarchivePlatforms, deleteFiles, saveFile, saveMultipleFiles } from "../../bridge/commands";
import { readJSONFile } from "../../bridge/readJSONFile";
import type { PlatformData } from "../../bridge/records";
import { fsWatchTick } from "../../state/ticks";
import { encodeDeviceImage } from "../../formats/deviceImage";
import type { AppStore } from "../../state/store";
import { IMAGES_FOLDER, PLATFORMS_FOLDER, platformFilePath, platformImagePath } from "./platformSelectors";
import { platformFileText } from "./packs";

function renew(store: AppStore, ...folders: string[]): void {
  const now = Date.now();
  startTransition(() => {
    for (const folder of folders) store.set(fsWatchTick(folder), now);
  });
}

const encodeText = (text: string) => new TextEncoder().encode(text);

type PlatformFile = { platform: Record<string, unknown>; [key: string]: unknown };

// One field of a platform's file; the file's other keys, known or not, stay.
export async function savePlatformField<K extends keyof PlatformData>(
  store: AppStore,
  root: string,
  id: string,
  archived: boolean,
  key: K,
  value: PlatformData[K],
): Promise<void> {
  const path = platformFilePath(id, archived);
  const file = await readJSONFile<PlatformFile>(path);
  if (typeof file !== "object" || file === null || typeof file.platform !== "object" || file.platform === null) {
    throw new Error(`${path} holds no platform record`);
  }
  const updated = { ...file, platform: { ...file.platform, [key]: value } };
  await saveFile(`${root}/${path}`, encodeText(platformFileText(updated)));
  renew(store, PLATFORMS_FOLDER);
}

export async function setArchived(store: AppStore, id: string, archive: boolean): Promise<void> {
  await (archive ? archiveUnarchivePlatforms([id], []) : archiveUnarchivePlatforms([], [id]));
  renew(store, PLATFORMS_FOLDER);
}

// The platform files of the given ids; their banners stay.
export async function removePlatformFiles(store: AppStore, platforms: { id: string; archived: boolean }[]): Promise<void> {
  try {
    await deleteFiles(platforms.map(({ id, archived }) => platformFilePath(id, archived)));
  } finally {
    renew(store, PLATFORMS_FOLDER);
  }
}

export async function saveBanner(store: AppStore, root: string, path: string, rgba: ArrayLike<number>, width: number, height: number) {
  await saveFile(`${root}/${path}`, encodeDeviceImage(rgba, width, height));
  renew(store, IMAGES_FOLDER, path);
}

export async function applyImagePacks(store: AppStore, banners: { id: string; data: Uint8Array }[]): Promise<void> {
  if (banners.length === 0) return;
  await saveMultipleFiles(
    banners.map(({ id }) => platformImagePath(id)),
    banners.map(({ data }) => data),
  );
  renew(store, IMAGES_FOLDER);
}

export async function applyDataPacks(store: AppStore, files: { id: string; archived: boolean; file: unknown }[]): Promise<void> {
  if (files.length === 0) return;
  await saveMultipleFiles(
    files.map(({ id, archived }) => platformFilePath(id, archived)),
    files.map(({ file }) => encodeText(platformFileText(file))),
  );
  renew(store, PLATFORMS_FOLDER);
}

// Why a platform file is not a platform, in the reader's terms.
export function platformFileProblem(file: unknown): string | null {
  if (typeof file !== "object" || file === null || Array.isArray(file)) return "the file holds no object";
  const platform = (file as Record<string, unknown>).platform;
  if (typeof platform !== "object" || platform === null || Array.isArray(platform)) return "missing field `platform`";
  const record = platform as Record<string, unknown>;
  for (const key of ["category", "name", "manufacturer"]) {
    if (!(key in record)) return `missing field \`${key}\``;
    if (typeof record[key] !== "string") return `\`${key}\` is not a text`;
  }
  if (!("year" in record)) return "missing field `year`";
  const year = record.year;
  if (typeof year !== "number" || !Number.isInteger(year) || year < 0 || year > 4294967295) {
    return "`year` is not a whole number from 0 to 4294967295";
  }
  return null;
}
