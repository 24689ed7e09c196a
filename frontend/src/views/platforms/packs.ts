// The published image and data packs: one list of packs, and one zip that
// holds every pack's platform files and banners under the pack's folder.
import { unzipSync } from "fflate";
import type { PlatformData } from "../../bridge/records";
import { outsideFetch } from "../../bridge/services";
import { decodeBanner } from "./banner";

export type Pack = { owner: string; repository: string; variant?: string | null; image_platforms: string[] };

const LIST_PATH = "/tessary/image_packs.json";
const ARCHIVE_PATH = "/tessary/platforms.zip";
const CONNECT_TIMEOUT_MS = 30_000;
const PACK_ARCHIVE_TIMEOUT_MS = 600_000;

function isPack(value: unknown): value is Pack {
  if (typeof value !== "object" || value === null) return false;
  const pack = value as Record<string, unknown>;
  return (
    typeof pack.owner === "string" &&
    typeof pack.repository === "string" &&
    (pack.variant === undefined || pack.variant === null || typeof pack.variant === "string") &&
    Array.isArray(pack.image_platforms) &&
    pack.image_platforms.every((id) => typeof id === "string")
  );
}

// No network or an unreadable list: no packs.
export async function fetchPackList(host: string, fetcher: typeof outsideFetch = outsideFetch): Promise<Pack[]> {
  try {
    const response = await fetcher(`${host}${LIST_PATH}`, { signal: AbortSignal.timeout(CONNECT_TIMEOUT_MS) });
    if (!response.ok) return [];
    const list: unknown = await response.json();
    return Array.isArray(list) ? list.filter(isPack) : [];
  } catch (error) {
    console.warn("The pack list could not be read:", error);
    return [];
  }
}

// Entry name to bytes; an archive that cannot be had gives no entries.
export async function fetchPackArchive(host: string, fetcher: typeof outsideFetch = outsideFetch): Promise<Record<string, Uint8Array>> {
  try {
    // Far larger than a list: it is given more time.
    const response = await fetcher(`${host}${ARCHIVE_PATH}`, { timeout: PACK_ARCHIVE_TIMEOUT_MS });
    if (!response.ok) throw new Error(`${ARCHIVE_PATH} answered ${response.status}`);
    return unzipSync(new Uint8Array(await response.arrayBuffer()));
  } catch (error) {
    console.warn("The data pack archive could not be read:", error);
    return {};
  }
}

export const packFolder = (pack: Pack) => `${pack.owner}__${pack.repository}__${pack.variant || "default"}`;

export function packPlatformFile(blobs: Record<string, Uint8Array>, pack: Pack, id: string): { platform: PlatformData; [key: string]: unknown } | null {
  const entry = `${packFolder(pack)}/Platforms/${id}.json`;
  const data = blobs[entry];
  if (!data) return null;
  try {
    const file = JSON.parse(new TextDecoder().decode(data));
    if (typeof file?.platform !== "object" || file.platform === null) throw new Error("no platform record");
    return file;
  } catch (error) {
    console.warn(`Data Pack Error: failed to parse ${entry} in ${packFolder(pack)}`, error);
    return null;
  }
}

export function packImage(blobs: Record<string, Uint8Array>, pack: Pack, id: string): { picture: string; data: Uint8Array } | null {
  const data = blobs[`${packFolder(pack)}/Platforms/_images/${id}.bin`];
  return data ? { picture: decodeBanner(data), data } : null;
}

const COMPARED: (keyof PlatformData)[] = ["name", "category", "manufacturer", "year"];

// A number and its decimal text are the same value.
export function differsFromCurrent(offered: Record<string, unknown>, current: PlatformData): boolean {
  return COMPARED.some((key) => offered[key] === undefined || String(offered[key]) !== String(current[key]));
}

// For one platform only the packs with a banner for it; for all, every
// pack, those with the most banners first.
export function imagePackColumns(packs: readonly Pack[], platform: string | null): Pack[] {
  if (platform !== null) return packs.filter((pack) => pack.image_platforms.includes(platform));
  return [...packs].sort((a, b) => b.image_platforms.length - a.image_platforms.length);
}

export const platformFileText = (file: unknown) => JSON.stringify(file, null, 2);
