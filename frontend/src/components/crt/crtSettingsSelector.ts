// The Analogizer's settings file, read and written by the page.
import { atom } from "jotai";
import { fileExists, readBinaryFile, saveFile } from "../../bridge/commands";
import type { CoreJson, DataJson } from "../../state/readers";
import { fsWatchTick } from "../../state/ticks";
import { CRT_SETTINGS_PATH, DEFAULT_CRT_SETTINGS, encodeCrtSettings, readCrtSettings, type CrtSettings } from "../../formats/crtSettings";
import { pocketPathAtom } from "../../state/card";

// The author's cores that read the shared file: their platform list names the
// author and a data slot of theirs loads the file.
export function usesCrtSettings(core: CoreJson, data: DataJson): boolean {
  const platforms = core.core.metadata.platform_ids ?? [];
  const slots = data.data.data_slots ?? [];
  return platforms.includes("hvpatreon") && slots.some((slot) => slot.filename === "crtcfg.bin");
}

// What was last written, until the file-change event that follows the
// write makes the read go to the card again; a second choice made before
// that event keeps the first.
const writtenAtom = atom<{ settings: CrtSettings; tick: number } | null>(null);

// Writing takes a whole record, a part of one (the rest stays as the file
// or the last write has it), or nothing for the default; it does not wait
// for the card. A text no table has rejects before any write.
export const HVCRTConfigSelector = atom(
  async (get): Promise<CrtSettings> => {
    const tick = get(fsWatchTick(CRT_SETTINGS_PATH));
    const written = get(writtenAtom);
    if (written && written.tick === tick) return written.settings;
    if (!(await fileExists(CRT_SETTINGS_PATH))) return DEFAULT_CRT_SETTINGS;
    return readCrtSettings(await readBinaryFile(CRT_SETTINGS_PATH));
  },
  async (get, set, change: Partial<CrtSettings> | undefined) => {
    const chosen = change === undefined ? DEFAULT_CRT_SETTINGS : { ...(await get(HVCRTConfigSelector)), ...change };
    const bytes = encodeCrtSettings(chosen);
    set(writtenAtom, { settings: chosen, tick: get(fsWatchTick(CRT_SETTINGS_PATH)) });
    const root = get(pocketPathAtom);
    // A failed write is not reported; the section goes back to what the file holds.
    void saveFile(`${root}/${CRT_SETTINGS_PATH}`, bytes).catch((error: unknown) => {
      console.error("The CRT settings could not be written", error);
      set(writtenAtom, null);
    });
  },
);
