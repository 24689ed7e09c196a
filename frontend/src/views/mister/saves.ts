// What the MiSTer sync screen works out from a save's path and the mapping,
// without React: the parts of a path, the MiSTer folders of a platform, the
// target of a copy, and the groups of the saves list.
import type { MisterSaveJoin } from "../../state/localSettings";

export const MISTER_SAVES_ROOT = "/media/fat/saves/";

export const pathParts = (path: string) => path.split(/[/\\]/).filter((part) => part !== "");

// The card platform is the save's first folder; the file is its last part.
export function saveParts(path: string): { platform: string; file: string } {
  const parts = pathParts(path);
  return { platform: parts[0] ?? "", file: parts[parts.length - 1] ?? "" };
}

export const mappedFolders = (mapping: readonly MisterSaveJoin[], platform: string) =>
  mapping.filter((join) => join.pocket === platform).map((join) => join.mister);

// Where a copy to the MiSTer goes: the copy it has, else the chosen folder.
export function misterTargetPath(found: string | null, chosenFolder: string, folders: readonly string[], file: string) {
  if (found) return found;
  if (folders.length === 0) return null;
  return `${MISTER_SAVES_ROOT}${chosenFolder || folders[0]}/${file}`;
}

export type SaveGroup = { platform: string; saves: string[] };

// Groups in the order their first save comes; a save outside any folder is "unknown".
export function groupSaves(saves: readonly string[]): SaveGroup[] {
  const groups = new Map<string, string[]>();
  for (const save of saves) {
    const parts = pathParts(save);
    const platform = parts.length > 1 ? parts[0] : "unknown";
    let group = groups.get(platform);
    if (!group) groups.set(platform, (group = []));
    group.push(save);
  }
  return [...groups].map(([platform, saves]) => ({ platform, saves }));
}

// A card copy's absolute path, as the session's copy events want it.
export const cardSavePath = (root: string, save: string) => `${root}/Saves/${save}`;

export const crcText = (crc: number) => crc.toString(16);
