// The cores the Updates view can list: every installed core with a newer
// inventory release, then every inventory core not on the card, each with
// what its filters look at.
import { atom } from "jotai";
import { CoreMainPlatformIdSelectorFamily, installedCoresSelector } from "../../state/readers";
import { TessaryConfigSelector } from "../../state/config";
import {
  AIScoreSelectorFamily,
  CorePlatformSelectorFamily,
  installedCoresWithUpdatesSelector,
  inventoryAtom,
} from "../../state/inventory";
import { PlatformInfoSelectorFamily } from "../../state/platforms";
import { mainPlatformId, splitCoreId } from "../../state/inventoryRules";
import type { UpdateItem } from "./updateFilters";

export type ListedCore = UpdateItem & {
  name: string;
  platformId: string | undefined;
  installedVersion?: string;
  version: string | undefined;
  date: string | undefined;
};

// A core whose card platform cannot be read has no category.
const quietly = async <T>(read: () => Promise<T>, fallback: T): Promise<T> => {
  try {
    return await read();
  } catch {
    return fallback;
  }
};

export const updateItemsSelector = atom(async (get): Promise<ListedCore[]> => {
  const [inventory, installed, updates] = await Promise.all([
    get(inventoryAtom),
    get(installedCoresSelector),
    get(installedCoresWithUpdatesSelector),
  ]);
  const byId = new Map(inventory.cores.data.map((core) => [core.id, core]));

  const updatable = await Promise.all(
    updates.map(async ({ coreName, installedVersion, latestVersion }): Promise<ListedCore> => {
      const platformId = await quietly(() => Promise.resolve(get(CoreMainPlatformIdSelectorFamily(coreName))), undefined);
      const category = platformId
        ? await quietly(async () => (await get(PlatformInfoSelectorFamily(platformId))).platform.category ?? "", "")
        : "";
      const release = byId.get(coreName)?.releases[0]?.core?.metadata;
      return {
        kind: "update",
        id: coreName,
        ...splitCoreId(coreName),
        category,
        aiScore: 0,
        platformId,
        installedVersion,
        version: latestVersion,
        date: release?.date_release,
      };
    }),
  );

  const onCard = new Set(installed);
  const installable = await Promise.all(
    inventory.cores.data
      .filter((core) => !onCard.has(core.id))
      .map(async (core): Promise<ListedCore> => {
        const platformId = mainPlatformId(core);
        const platform = platformId ? await get(CorePlatformSelectorFamily(platformId)) : null;
        const release = core.releases[0]?.core?.metadata;
        return {
          kind: "install",
          id: core.id,
          ...splitCoreId(core.id),
          category: platform?.category ?? "",
          aiScore: await get(AIScoreSelectorFamily(core.id)),
          platformId,
          version: release?.version,
          date: release?.date_release,
        };
      }),
  );
  return [...updatable, ...installable];
});

export const updateOverviewSelector = atom(async (get) => {
  const [inventory, installed, updates, { hidden_cores }] = await Promise.all([
    get(inventoryAtom),
    get(installedCoresSelector),
    get(installedCoresWithUpdatesSelector),
    get(TessaryConfigSelector),
  ]);
  const onCard = new Set(installed);
  return {
    install_count: installed.length,
    update_count: updates.length,
    not_installed_count: inventory.cores.data.filter((core) => !onCard.has(core.id) && !(hidden_cores ?? []).includes(core.id)).length,
  };
});
