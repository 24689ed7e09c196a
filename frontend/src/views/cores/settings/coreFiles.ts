// The core's files the inputs, settings and display-mode parts read and
// write. Every read follows its path's file-change tick; a write shows at
// once, until the card's own change event makes the read go to the card.
import { atom, type Atom, type Getter } from "jotai";
import { atomFamily } from "jotai-family";
import { startTransition } from "react";
import { fileExists, saveFile, walkdirListFiles } from "../../../bridge/commands";
import { readJSONFile } from "../../../bridge/readJSONFile";
import { fsWatchTick } from "../../../state/ticks";
import { pocketPathAtom } from "../../../state/card";
import { serialQueue } from "../../../state/serialQueue";
import type { AppStore } from "../../../state/store";
import { VideoJSONSelectorFamily } from "../../screenshots/screenshotSelectors";
import type { VideoFile } from "./displayModes";
import { asPersistFile, cardJsonText, persistFilePath, presetName, type InteractFile, type PersistFile } from "./interact";

export type InputMapping = { key?: string; name?: string; [key: string]: unknown };
export type InputController = { type?: string; mappings?: InputMapping[]; [key: string]: unknown };
export type InputFile = { input?: { controllers?: InputController[]; [key: string]: unknown }; [key: string]: unknown };

const writtenFamily = atomFamily((_path: string) => atom<{ value: unknown; tick: number } | null>(null));

// What was last written to the path while its tick is still the one of the
// write, else what `read` gives.
function lastWrittenOr<T>(path: string, read: (get: Getter) => Promise<T>) {
  return atom(async (get): Promise<T> => {
    const tick = get(fsWatchTick(path));
    const written = get(writtenFamily(path));
    if (written && written.tick === tick) return written.value as T;
    return read(get);
  });
}

// A card JSON file; null when it is missing.
const cardJsonFamily = atomFamily((path: string) =>
  lastWrittenOr(path, async (): Promise<unknown> => {
    if (!(await fileExists(path))) return null;
    return readJSONFile(path);
  }),
);

const queue = serialQueue();

// One change after the other, each from what the one before it wrote, so
// quick clicks never undo each other. Written with two-space indentation
// through save_file; a failed write shows the card's content again and rejects.
export function updateCardJson<T>(store: AppStore, path: string, source: Atom<Promise<T>>, change: (current: T) => T): Promise<void> {
  return queue(async () => {
    const root = store.get(pocketPathAtom);
    if (!root) throw new Error("No card is open");
    const value = change(await store.get(source));
    const written = { value, tick: store.get(fsWatchTick(path)) };
    startTransition(() => store.set(writtenFamily(path), written));
    try {
      await saveFile(`${root}/${path}`, new TextEncoder().encode(cardJsonText(value)));
    } catch (error) {
      if (store.get(writtenFamily(path)) === written) startTransition(() => store.set(writtenFamily(path), null));
      throw error;
    }
    // A change event of an earlier write can renew the tick while this one is
    // on its way, and a read of the card then still sees the old content: the
    // value stays what this write made until a change after it arrives.
    const landed = { value, tick: store.get(fsWatchTick(path)) };
    if (store.get(writtenFamily(path)) === written) startTransition(() => store.set(writtenFamily(path), landed));
  });
}

export const corePath = (coreId: string, file: string) => `Cores/${coreId}/${file}`;
export const presetFolder = (coreId: string, kind: "Input" | "Interact") => `Presets/${coreId}/${kind}`;

// The ".json" files below a preset folder, by their listed names ("/name.json").
const presetListFamily = atomFamily((folder: string) =>
  atom(async (get) => {
    get(fsWatchTick(folder));
    return walkdirListFiles(folder, [".json"]);
  }),
);

export const InputFileSelectorFamily = atomFamily((path: string) =>
  atom(async (get) => (await get(cardJsonFamily(path))) as InputFile | null),
);

export const ListPresetInputsSelectorFamily = (coreId: string) => presetListFamily(presetFolder(coreId, "Input"));

// The input file of "Core" (null) or of a listed preset: the folder and the
// name, which brings its own separator.
export const inputFilePath = (coreId: string, preset: string | null) =>
  preset === null ? corePath(coreId, "input.json") : presetFolder(coreId, "Input") + preset;

export const InteractFileSelectorFamily = atomFamily((path: string) =>
  atom(async (get) => (await get(cardJsonFamily(path))) as InteractFile | null),
);

export const ListPresetInteractSelectorFamily = (coreId: string) => presetListFamily(presetFolder(coreId, "Interact"));

export const interactFilePath = (coreId: string, preset: string | null) =>
  preset === null ? corePath(coreId, "interact.json") : `${presetFolder(coreId, "Interact")}/${presetName(preset)}`;

// The values the card keeps for a definition; a missing file keeps none.
export const PersistFileSelectorFamily = atomFamily((path: string) =>
  atom(async (get): Promise<PersistFile> => asPersistFile(await get(cardJsonFamily(path)))),
);

export const persistSelector = (coreId: string, preset: string | null) => PersistFileSelectorFamily(persistFilePath(coreId, preset));

export const videoJsonPath = (coreId: string) => corePath(coreId, "video.json");

// The shared reader of video.json, with this page's last write over it.
export const VideoFileSelectorFamily = atomFamily((coreId: string) =>
  lastWrittenOr(videoJsonPath(coreId), (get) => get(VideoJSONSelectorFamily(coreId)) as Promise<VideoFile>),
);
