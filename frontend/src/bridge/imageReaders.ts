// Device images read from the card and decoded into PNG pictures for the
// views. The decode waits for an idle moment, so long lists stay smooth.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { fileExists, readBinaryFile } from "./commands";
import { fsWatchTick } from "./ticks";
import { CORE_ICON, decodeDeviceImage, deviceImageSize } from "../formats/deviceImage";
import { recordFamily } from "../state/recordFamily";
import { rgbaToPngDataUrl, whenIdle } from "../support/canvas";

export function deviceImagePng(bytes: Uint8Array, width: number, height: number): string {
  return rgbaToPngDataUrl(decodeDeviceImage(bytes, width, height), "Failed to get canvas context");
}

// A missing file shows white: the decode of all-zero bytes.
async function readDeviceImage(path: string, width: number, height: number, signal?: AbortSignal): Promise<string> {
  const blank = () => new Uint8Array(deviceImageSize(width, height));
  if (!(await fileExists(path))) return whenIdle(() => deviceImagePng(blank(), width, height));
  signal?.throwIfAborted();
  const bytes = await readBinaryFile(path);
  signal?.throwIfAborted();
  return whenIdle(() => {
    signal?.throwIfAborted();
    return deviceImagePng(bytes, width, height);
  });
}

export const CoreAuthorImageSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    const path = `Cores/${coreId}/icon.bin`;
    get(fsWatchTick(path));
    return readDeviceImage(path, CORE_ICON.WIDTH, CORE_ICON.HEIGHT);
  }),
);

export const ImageFileSelectorFamily = recordFamily(({ path, width, height }: { path: string; width: number; height: number }) =>
  atom(async (get, { signal }) => {
    get(fsWatchTick(path));
    return readDeviceImage(path, width, height, signal);
  }),
);
