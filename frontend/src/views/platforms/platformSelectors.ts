// The card's platforms as the views share them: their data (active and
// archived), their banners, the cores that name them, and the published
// image and data packs.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { allPlatformImages, listFiles } from "../../bridge/commands";
import { CoreAllPlatformIdsSelectorFamily, installedCoresSelector } from "../../state/readers";
import type { PlatformData } from "../../bridge/records";
import { fsWatchTick } from "../../state/ticks";
import { deviceImageSize, PLATFORM_IMAGE } from "../../formats/deviceImage";
import { hostsAtom } from "../../state/inventory";
import { allPlatformsDataSelector, cardCategoriesSelector } from "../../state/platforms";
import { decodeBanner } from "./banner";
import { fetchPackArchive, fetchPackList } from "./packs";

export const PLATFORMS_FOLDER = "Platforms";
export const ARCHIVE_FOLDER = "Platforms/_archive";
export const IMAGES_FOLDER = "Platforms/_images";

export { allPlatformsDataSelector, PlatformInfoSelectorFamily } from "../../state/platforms";

export const platformFilePath = (id: string, archived: boolean) => `${archived ? ARCHIVE_FOLDER : PLATFORMS_FOLDER}/${id}.json`;
export const platformImagePath = (id: string) => `${IMAGES_FOLDER}/${id}.bin`;

export const platformsListSelector = atom(async (get) => {
  const { active, archived } = await get(allPlatformsDataSelector);
  return [...Object.keys(active), ...Object.keys(archived)];
});

export const PlatformExistsSelectorFamily = atomFamily((id: string) =>
  atom(async (get) => {
    const { active, archived } = await get(allPlatformsDataSelector);
    return Object.hasOwn(active, id) || Object.hasOwn(archived, id);
  }),
);

// An id both active and archived counts as active, as its info does.
export const PlatformIsArchivedSelectorFamily = atomFamily((id: string) =>
  atom(async (get) => {
    const { active, archived } = await get(allPlatformsDataSelector);
    return !Object.hasOwn(active, id) && Object.hasOwn(archived, id);
  }),
);

// Each installed core with the platform ids its core.json names; a core
// whose core.json cannot be read names none.
const corePlatformsSelector = atom(async (get) => {
  const cores = await get(installedCoresSelector);
  return Promise.all(
    cores.map(async (core) => {
      try {
        return { core, platforms: await get(CoreAllPlatformIdsSelectorFamily(core)) };
      } catch {
        return { core, platforms: [] as string[] };
      }
    }),
  );
});

export const CoresForPlatformSelectorFamily = atomFamily((id: string) =>
  atom(async (get) => (await get(corePlatformsSelector)).filter(({ platforms }) => platforms.includes(id)).map(({ core }) => core)),
);

export const platformsWithoutCoresSelector = atom(async (get) => {
  const [ids, cores] = await Promise.all([get(platformsListSelector), get(corePlatformsSelector)]);
  const named = new Set(cores.flatMap(({ platforms }) => platforms));
  return [...new Set(ids.filter((id) => !named.has(id)))];
});

export const allCategoriesSelector = cardCategoriesSelector;

export const AllPlatformImagesSelector = atom(async (get) => {
  get(fsWatchTick(IMAGES_FOLDER));
  return allPlatformImages();
});

const BLANK_BANNER = new Uint8Array(deviceImageSize(PLATFORM_IMAGE.WIDTH, PLATFORM_IMAGE.HEIGHT));

export const PlatformImageSelectorFamily = atomFamily((id: string) =>
  atom(async (get) => decodeBanner((await get(AllPlatformImagesSelector))[id] ?? BLANK_BANNER)),
);

// Platform files that the card holds but could not be read as platforms:
// shown as such instead of disappearing from the list.
export const unreadablePlatformsSelector = atom(async (get) => {
  get(fsWatchTick(PLATFORMS_FOLDER));
  const [{ active, archived }, activeFiles, archivedFiles] = await Promise.all([
    get(allPlatformsDataSelector),
    listFiles(PLATFORMS_FOLDER),
    listFiles(ARCHIVE_FOLDER),
  ]);
  const unread = (files: string[], known: Record<string, PlatformData>, isArchived: boolean) =>
    files
      .filter((name) => name.endsWith(".json"))
      .map((name) => name.slice(0, -".json".length))
      .filter((id) => id && !Object.hasOwn(known, id))
      .map((id) => ({ id, archived: isArchived, path: platformFilePath(id, isArchived) }));
  return [...unread(activeFiles, active, false), ...unread(archivedFiles, archived, true)];
});

// Fetched once per run.
export const imagePackListSelector = atom(async (get) => fetchPackList((await get(hostsAtom)).maker_pages));

export const mergedPlatformFileBlobsSelector = atom(async (get) => fetchPackArchive((await get(hostsAtom)).maker_pages));
