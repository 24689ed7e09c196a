// What the Cores view lists, in which order, and which filters pass.
import { atom } from "jotai";
import {
  compareByCoreName,
  compareText,
  latestReleaseDate,
  sortByReleaseDate,
  type InventoryCore,
} from "../../state/inventoryRules";

export type CoreSort = "name" | "last_update";
export const CORE_SORTS: readonly CoreSort[] = ["name", "last_update"];

// Kept for the run, so leaving the view and coming back keeps them.
export const sortingOptionAtom = atom<CoreSort>("name");
export const categoryFilterOptionAtom = atom<string>("All");

export type CoreFilters = { category: string; onlyUpdatable: boolean };

export function sortInstalled(ids: readonly string[], sort: CoreSort, byId: Map<string, InventoryCore> | null): string[] {
  if (sort === "last_update") return sortByReleaseDate([...ids], (id) => latestReleaseDate(byId?.get(id)));
  return [...ids].sort(compareByCoreName);
}

export function availableCores(cores: readonly InventoryCore[], installed: readonly string[], sort: CoreSort): InventoryCore[] {
  const onCard = new Set(installed);
  const list = cores.filter((core) => !onCard.has(core.id));
  if (sort === "last_update") return sortByReleaseDate(list, latestReleaseDate);
  return list.sort((a, b) => compareText(a.id, b.id));
}

export const categoryPasses = (selected: string, category: string | undefined) => selected === "All" || category === selected;

export function installedPasses(filters: CoreFilters, category: string | undefined, update: string | null): boolean {
  return categoryPasses(filters.category, category) && (!filters.onlyUpdatable || update !== null);
}

export const isAnalogizer = (id: string) => id.endsWith("_Analogizer");
