// Decoded device images (core icons, banners read by path), read again when
// their file changes on the card.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { decodeCardImage } from "../bridge/deviceImages";
import { CORE_ICON } from "../formats/deviceImage";
import { recordFamily } from "./recordFamily";
import { fsWatchTick } from "./ticks";

export type ImageFileQuery = { path: string; width: number; height: number };

export const ImageFileSelectorFamily = recordFamily(({ path, width, height }: ImageFileQuery) =>
  atom(async (get, { signal }) => {
    get(fsWatchTick(path));
    return decodeCardImage(path, width, height, signal);
  }),
);

export const CoreAuthorImageSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get, { signal }) => {
    const path = `Cores/${coreId}/icon.bin`;
    get(fsWatchTick(path));
    return decodeCardImage(path, CORE_ICON.WIDTH, CORE_ICON.HEIGHT, signal);
  }),
);
