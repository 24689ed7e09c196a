// The public core inventory, read by the page itself: the cores with their
// latest release and the platforms with their categories; the AI report
// beside it. Both are read on first use and again on a timer while used. A
// failed refresh keeps the last good value and says so; only a first read
// that fails fails its readers.
import { atom, type Atom, type Getter, type Setter } from "jotai";
import { atomFamily } from "jotai-family";
import { startTransition } from "react";
import { cacheBustedUrl, getOutsideJson } from "../bridge/outside";
import { CoreInfoSelectorFamily, installedCoresSelector } from "./readers";
import { pageHosts } from "../bridge/services";
import { textOrder } from "../i18n/formats";
import { languageAtom } from "./language";
import {
  aiScore,
  authorImageUrl,
  authorOf,
  coresWithUpdates,
  distinctSorted,
  indexCores,
  judgeInventoryCores,
  judgeInventoryPlatforms,
  platformImageUrl,
  replacementCoreIds,
  updateAvailableVersion,
  withReleasesOnly,
  type AIReport,
  type Inventory,
  type InventoryCore,
} from "./inventoryRules";
import { errorMessage } from "../support/errorMessage";
import { cardCategoriesSelector } from "./platforms";

export const INVENTORY_REFRESH_MS = 150_000;
export const AI_REPORT_REFRESH_MS = 1_800_000;

export const hostsAtom = atom(() => pageHosts());

type Documents = { data?: unknown };

// The faults of the last inventory that had any, so a refresh repeats none in the log.
let loggedFaults = "";

// Each entry is judged where it is read: a bad or repeated one costs only
// itself, and what was left out is logged and kept in `faults`.
export async function readInventory(host: string): Promise<Inventory> {
  const [cores, platforms] = await Promise.all([
    getOutsideJson<Documents>(cacheBustedUrl(host, "/analogue-pocket/api/v3/cores.json")),
    getOutsideJson<Documents>(cacheBustedUrl(host, "/analogue-pocket/api/v3/platforms.json")),
  ]);
  if (!Array.isArray(cores?.data) || !Array.isArray(platforms?.data)) throw new Error("The core inventory has no data list");
  const judgedCores = judgeInventoryCores(cores.data);
  const judgedPlatforms = judgeInventoryPlatforms(platforms.data);
  const faults = [...judgedCores.faults, ...judgedPlatforms.faults];
  if (faults.length > 0 && faults.join("\n") !== loggedFaults) {
    console.warn(`Left out of the core inventory or cleaned:\n${faults.join("\n")}`);
  }
  loggedFaults = faults.join("\n");
  // Every core that remains has a latest release.
  return { cores: { data: withReleasesOnly(judgedCores.cores) }, platforms: { data: judgedPlatforms.platforms }, faults };
}

export const readAIReport = (host: string) =>
  getOutsideJson<AIReport>(cacheBustedUrl(host, "/openfpga-ai-check/ai_report.json"));

// A value read from outside that is kept while used: `value` gives the last
// good one (or the first read), `refreshError` the text of the last failed
// refresh, writing `value` reads again now.
function refreshedValue<T>(read: (get: Getter) => Promise<T>, intervalMs: number) {
  const generationAtom = atom(0);
  const firstReadAtom = atom((get) => {
    get(generationAtom);
    return read(get);
  });
  const heldAtom = atom<{ value: T } | null>(null);
  const refreshErrorAtom = atom<string | null>(null);

  const refresh = async (get: Getter, set: Setter) => {
    let value: T;
    try {
      value = await read(get);
    } catch (error) {
      let held = get(heldAtom) !== null;
      if (!held) {
        try {
          const first = await get(firstReadAtom);
          set(heldAtom, { value: first });
          held = true;
        } catch {
          // Nothing good at hand: the next reader reads again.
          set(generationAtom, (n) => n + 1);
        }
      }
      if (held) set(refreshErrorAtom, errorMessage(error));
      return;
    }
    // Readers keep the old lists until the new ones are ready.
    startTransition(() => {
      set(heldAtom, { value });
      set(refreshErrorAtom, null);
    });
  };

  const valueAtom = atom(
    (get): T | Promise<T> => {
      const held = get(heldAtom);
      return held ? held.value : get(firstReadAtom);
    },
    (get, set) => refresh(get, set),
  );
  valueAtom.onMount = (refreshNow) => {
    const timer = setInterval(() => void refreshNow(), intervalMs);
    return () => clearInterval(timer);
  };
  return { valueAtom, refreshErrorAtom: refreshErrorAtom as Atom<string | null> };
}

const inventory = refreshedValue(async (get) => readInventory((await get(hostsAtom)).inventory), INVENTORY_REFRESH_MS);

// Reading gives the inventory; writing reads it again now.
export const inventoryAtom = inventory.valueAtom;
// The text of the last refresh that failed while an older inventory is shown, else null.
export const inventoryRefreshErrorAtom = inventory.refreshErrorAtom;

const aiReport = refreshedValue(async (get) => readAIReport((await get(hostsAtom)).inventory), AI_REPORT_REFRESH_MS);
export const aiReportAtom = aiReport.valueAtom;

// The inventory, or null while its first read has failed: for the parts of
// a view that still show without it.
export const inventoryOrNullAtom = atom(async (get) => {
  try {
    return await get(inventoryAtom);
  } catch {
    return null;
  }
});

// Lookups by id, kept with the inventory they were made from.
export const inventoryCoresByIdAtom = atom(async (get) => indexCores((await get(inventoryAtom)).cores.data));

export const inventoryCoresByIdOrNullAtom = atom(async (get) => {
  const inventoryValue = await get(inventoryOrNullAtom);
  return inventoryValue ? get(inventoryCoresByIdAtom) : null;
});

// What the inventory's reader left out or cleaned, one line each; empty while it cannot be read.
export const inventoryFaultsAtom = atom(async (get) => (await get(inventoryOrNullAtom))?.faults ?? []);

export const inventoryCoreListAtom = atom(async (get) => (await get(inventoryAtom)).cores.data.map((core) => core.id));

// Ordered as the interface's language orders names.
const textOrderAtom = atom(async (get) => textOrder(await get(languageAtom)));

export const inventoryAuthorListAtom = atom(async (get) =>
  distinctSorted((await get(inventoryCoreListAtom)).map(authorOf), await get(textOrderAtom)),
);

export const inventoryCategoryListAtom = atom(async (get) =>
  distinctSorted(
    (await get(inventoryAtom)).platforms.data.map((platform) => platform.category ?? "").filter(Boolean),
    await get(textOrderAtom),
  ),
);

// "All", the inventory's categories in inventory order, then the card's own; each once.
export const categoryListSelector = atom(async (get) => {
  const [inventoryValue, cardCategories] = await Promise.all([get(inventoryAtom), get(cardCategoriesSelector)]);
  const categories = new Set<string>();
  for (const platform of inventoryValue.platforms.data) if (platform.category) categories.add(platform.category);
  for (const category of cardCategories) categories.add(category);
  categories.delete("All");
  return ["All", ...categories];
});

export const InventoryCoreSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get): Promise<InventoryCore | null> => (await get(inventoryCoresByIdAtom)).get(coreId) ?? null),
);

export const CorePlatformSelectorFamily = atomFamily((platformId: string) =>
  atom(async (get) => (await get(inventoryAtom)).platforms.data.find((platform) => platform.id === platformId) ?? null),
);

export const DownloadURLSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => (await get(InventoryCoreSelectorFamily(coreId)))?.releases[0].download_url ?? null),
);

export const PlatformInventoryImageSelectorFamily = atomFamily((platformId: string) =>
  atom(async (get) => platformImageUrl((await get(hostsAtom)).inventory, platformId)),
);

export const authorImageUrlFamily = atomFamily((coreId: string) =>
  atom(async (get) => authorImageUrl((await get(hostsAtom)).inventory, coreId)),
);

// The version an installed core can be updated to, or null (also while the
// inventory cannot be read).
export const UpdateAvailableSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    const [info, byId] = await Promise.all([get(CoreInfoSelectorFamily(coreId)), get(inventoryCoresByIdOrNullAtom)]);
    return updateAvailableVersion(byId?.get(coreId), info.core.metadata.version);
  }),
);

// The core that replaces each core, from one pass over the inventory; empty
// while it cannot be read. A card reads it whole and looks its core up at
// once, rather than waiting on an atom of its own when it first comes into sight.
export const replacementsAtom = atom(async (get) => {
  const inventoryValue = await get(inventoryOrNullAtom);
  return inventoryValue ? replacementCoreIds(inventoryValue.cores.data) : new Map<string, string>();
});

export const ReplacementCoreSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => (await get(replacementsAtom)).get(coreId) ?? null),
);

// A failed report reads as no entries: a score of 0 for every core.
export const shownAIReportAtom = atom(async (get) => {
  try {
    return await get(aiReportAtom);
  } catch {
    return null;
  }
});

export const AIScoreSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => aiScore(await get(shownAIReportAtom), coreId)),
);

type ReadVersion = { coreName: string; installedVersion: string | undefined };
type InstalledVersion = ReadVersion | { coreName: string; error: string };

// Each installed core's version, or why its core.json cannot be read.
const installedVersionsSelector = atom(async (get): Promise<InstalledVersion[]> => {
  const installed = await get(installedCoresSelector);
  return Promise.all(
    installed.map(async (coreName) => {
      try {
        return { coreName, installedVersion: (await get(CoreInfoSelectorFamily(coreName))).core.metadata.version };
      } catch (error) {
        return { coreName, error: errorMessage(error) };
      }
    }),
  );
});

// A core whose version cannot be read is not compared: it is one of the
// unreadable cores below, and its own card says why.
export const installedCoresWithUpdatesSelector = atom(async (get) => {
  const [versions, byId] = await Promise.all([get(installedVersionsSelector), get(inventoryCoresByIdAtom)]);
  return coresWithUpdates(versions.filter((version): version is ReadVersion => !("error" in version)), byId);
});

// "core id: why", one line per installed core whose core.json cannot be read.
export const unreadableInstalledCoresSelector = atom(async (get) => {
  const unreadable = (await get(installedVersionsSelector)).flatMap((version) => ("error" in version ? [`${version.coreName}: ${version.error}`] : []));
  if (unreadable.length > 0) console.warn(`Installed cores not checked for updates:\n${unreadable.join("\n")}`);
  return unreadable;
});
