// The card's platform files, active and archived, as the views read them.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { allPlatformData } from "../bridge/commands";
import type { PlatformData } from "../bridge/records";
import { fsWatchTick } from "./ticks";

export const allPlatformsDataSelector = atom(async (get) => {
  get(fsWatchTick("Platforms"));
  return allPlatformData();
});

export type MissingPlatformCause = { repairable: true; type: "missing_platform"; platform_id: string };

export class MissingPlatformError extends Error {
  declare cause: MissingPlatformCause;
  constructor(platformId: string) {
    super(`Missing platform file for: ${platformId}`, {
      cause: { repairable: true, type: "missing_platform", platform_id: platformId } satisfies MissingPlatformCause,
    });
    this.name = "MissingPlatformError";
  }
}

// The active entry, else the archived one; neither fails with the repairable error.
export const PlatformInfoSelectorFamily = atomFamily((platformId: string) =>
  atom(async (get): Promise<{ platform: PlatformData }> => {
    const { active, archived } = await get(allPlatformsDataSelector);
    const platform = Object.hasOwn(active, platformId)
      ? active[platformId]
      : Object.hasOwn(archived, platformId)
        ? archived[platformId]
        : null;
    if (!platform) throw new MissingPlatformError(platformId);
    return { platform };
  }),
);

// The distinct non-empty categories of the card's platforms, active first, as first seen.
export const cardCategoriesSelector = atom(async (get) => {
  const { active, archived } = await get(allPlatformsDataSelector);
  const seen = new Set<string>();
  for (const platform of [...Object.values(active), ...Object.values(archived)]) {
    if (platform.category) seen.add(platform.category);
  }
  return [...seen];
});

// The platform, or null where the card has no file for it: for views that
// show a core without its platform rather than fail.
export const OptionalPlatformInfoFamily = atomFamily((platformId: string | undefined) =>
  atom(async (get): Promise<PlatformData | null> => {
    if (!platformId) return null;
    try {
      return (await get(PlatformInfoSelectorFamily(platformId))).platform;
    } catch (error) {
      if (error instanceof MissingPlatformError) return null;
      throw error;
    }
  }),
);
