// The Analogizer's settings file, read and written by the page.
import { atom } from "jotai";
import { fileExists, readBinaryFile, saveFile } from "../../bridge/commands";
import { fsWatchTick } from "../../bridge/ticks";
import { CRT_SETTINGS_PATH, DEFAULT_CRT_SETTINGS, encodeCrtSettings, readCrtSettings, type CrtSettings } from "../../formats/crtSettings";
import { pocketPathAtom } from "../../state/card";

// Writing does not wait for the card: the file-change event that follows
// makes the read run again. A text no table has throws before any write.
export const HVCRTConfigSelector = atom(
  async (get): Promise<CrtSettings> => {
    get(fsWatchTick(CRT_SETTINGS_PATH));
    if (!(await fileExists(CRT_SETTINGS_PATH))) return DEFAULT_CRT_SETTINGS;
    return readCrtSettings(await readBinaryFile(CRT_SETTINGS_PATH));
  },
  (get, _set, settings: CrtSettings | undefined) => {
    const bytes = encodeCrtSettings(settings ?? DEFAULT_CRT_SETTINGS);
    const root = get(pocketPathAtom);
    void saveFile(`${root}/${CRT_SETTINGS_PATH}`, bytes).catch((error: unknown) => console.error("The CRT settings could not be written", error));
  },
);
