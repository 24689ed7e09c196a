// A platform's display name for the timeline's group headers.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { allPlatformData } from "../../bridge/commands";
import { fsWatchTick } from "../../bridge/ticks";

const platformDataSelector = atom(async (get) => {
  get(fsWatchTick("Platforms"));
  return allPlatformData();
});

// Without a platform file the error can be repaired from the card's cores.
export const PlatformNameSelectorFamily = atomFamily((id: string) =>
  atom(async (get) => {
    const { active, archived } = await get(platformDataSelector);
    const platform = active[id] ?? archived[id];
    if (!platform) {
      throw new Error(`Missing platform file for: ${id}`, {
        cause: { type: "missing_platform", platform_id: id, repairable: true },
      });
    }
    return platform.name;
  }),
);
