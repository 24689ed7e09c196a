// What the Screenshots view reads from the card.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { unwrap } from "jotai/utils";
import { fileExists, listFiles, readBinaryFile } from "../../bridge/commands";
import { readJSONFile } from "../../bridge/readJSONFile";
import { fsWatchTick } from "../../state/ticks";
import { readCoreLayout, type BinaryMetadata } from "../../formats/binaryMetadata";
import { loadPicture } from "../../support/canvas";
import { EMPTY_VIDEO_JSON, SCREENSHOTS_FOLDER, sortScreenshotNames, type ImageMode, type VideoJson } from "./screenshotLogic";

// Kept for the run; the detail view and the export share it.
export const imageModeAtom = atom<ImageMode>("upscaled");

export const screenshotsListSelector = atom(async (get) => {
  get(fsWatchTick(SCREENSHOTS_FOLDER));
  return listFiles(SCREENSHOTS_FOLDER);
});

export const sortedScreenshotsSelector = atom(async (get) => sortScreenshotNames(await get(screenshotsListSelector)));
// For the grid, which draws at once and fills in what is read: undefined
// (or the last answer, while a change is read again) instead of a suspension.
export const shownScreenshotNamesSelector = unwrap(sortedScreenshotsSelector, (previous) => previous);

export type ScreenshotRecord = BinaryMetadata & { file: File; file_name: string; url: string };

// One object URL per screenshot name; a newer read of the file revokes the
// older one, which nothing shows any more.
const objectUrls = new Map<string, string>();
function objectUrlFor(name: string, file: File): string {
  const previous = objectUrls.get(name);
  if (previous) URL.revokeObjectURL(previous);
  const url = URL.createObjectURL(file);
  objectUrls.set(name, url);
  return url;
}

export const SingleScreenshotSelectorFamily = atomFamily((fileName: string) =>
  atom(async (get): Promise<ScreenshotRecord> => {
    const path = `${SCREENSHOTS_FOLDER}/${fileName}`;
    get(fsWatchTick(path));
    const bytes = await readBinaryFile(path);
    const file = new File([bytes as Uint8Array<ArrayBuffer>], fileName, { type: "image/png" });
    return { file, file_name: fileName, url: objectUrlFor(fileName, file), ...readCoreLayout(bytes, true) };
  }),
);

export const ShownScreenshotFamily = atomFamily((fileName: string) =>
  unwrap(SingleScreenshotSelectorFamily(fileName), (previous) => previous ?? null),
);

export const SingleScreenshotImageSelectorFamily = atomFamily((fileName: string) =>
  atom(async (get) => loadPicture((await get(SingleScreenshotSelectorFamily(fileName))).url)),
);

export const VideoJSONSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get): Promise<VideoJson> => {
    const path = `Cores/${coreId}/video.json`;
    get(fsWatchTick(path));
    if (!(await fileExists(path))) return EMPTY_VIDEO_JSON;
    return readJSONFile<VideoJson>(path);
  }),
);
