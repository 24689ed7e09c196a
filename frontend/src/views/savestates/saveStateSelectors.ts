// What the Save States view and the photo export read from the card.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { readBinaryFile } from "../../bridge/commands";
import { WalkDirSelectorFamily } from "../../state/readers";
import { fsWatchTick } from "../../state/ticks";
import { CAMERA_COLOUR_PRESETS, CAMERA_PHOTO, cameraSavPath, decodeCameraPhoto, type CameraColourMap } from "../../formats/cameraPhotos";
import { decodeSaveStateThumbnail, readSaveStateMetadata, SAVE_STATES_FOLDER } from "../../formats/saveState";
import { recordFamily } from "../../state/recordFamily";
import { rgbaToDataUrl, whenIdle } from "../../bridge/deviceImages";
import { statePathsOf } from "./saveStateLogic";

export const AllSaveStatesSelector = atom(async (get) =>
  statePathsOf(await get(WalkDirSelectorFamily({ path: SAVE_STATES_FOLDER, extensions: [".sta"] }))),
);

// A state's bytes are read once for its list item and not kept: states are
// large and a card holds hundreds.
const SaveStateSummaryFamily = atomFamily((statePath: string) =>
  atom(async (get, { signal }) => {
    const path = `${SAVE_STATES_FOLDER}/${statePath}`;
    get(fsWatchTick(path));
    const bytes = await readBinaryFile(path);
    const metadata = readSaveStateMetadata(statePath, bytes);
    const thumbnail = decodeSaveStateThumbnail(bytes);
    await whenIdle(signal);
    return { metadata, thumbnail: rgbaToDataUrl(thumbnail) };
  }),
);

export const SaveStateMetadataSelectorFamily = atomFamily((statePath: string) =>
  atom(async (get) => (await get(SaveStateSummaryFamily(statePath))).metadata),
);

export const SaveStateImageSelectorFamily = atomFamily((statePath: string) =>
  atom(async (get) => (await get(SaveStateSummaryFamily(statePath))).thumbnail),
);

// Camera photos: one colour map for every photo on screen, for the run.
export const PhotoColourMapAtom = atom<CameraColourMap>(CAMERA_COLOUR_PRESETS.blackAndWhite);

export const ReadSavForStaSelectorFamily = atomFamily((statePath: string) =>
  atom(async (get) => {
    const path = `${SAVE_STATES_FOLDER}/${cameraSavPath(statePath)}`;
    get(fsWatchTick(path));
    return readBinaryFile(path);
  }),
);

export const cameraPhotoPng = (sav: Uint8Array, index: number, colours: CameraColourMap) =>
  rgbaToDataUrl(decodeCameraPhoto(sav, index, colours), "Failed to get Canvas");

export const CameraPhotoSelectorFamily = recordFamily(({ path, index }: { path: string; index: number }) =>
  atom(async (get) => {
    const colours = get(PhotoColourMapAtom);
    const sav = await get(ReadSavForStaSelectorFamily(path));
    return cameraPhotoPng(sav, index, colours);
  }),
);

export const PHOTO_INDEXES = Array.from({ length: CAMERA_PHOTO.COUNT }, (_, index) => index);
