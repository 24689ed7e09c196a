// What the Cores view lists, in which order, and which filters pass.
import { atom } from "jotai";
import { searchMatches } from "../../components/search/searchScore";
import { byCoreName, latestReleaseDate, sortByReleaseDate, type InventoryCore, type TextOrder } from "../../state/inventoryRules";

export type CoreSort = "name" | "last_update";
export const CORE_SORTS: readonly CoreSort[] = ["name", "last_update"];

// Kept for the run, so leaving the view and coming back keeps them.
export const sortingOptionAtom = atom<CoreSort>("name");
export const categoryFilterOptionAtom = atom<string>("All");

export type CoreFilters = { category: string; onlyUpdatable: boolean };

export function sortInstalled(ids: readonly string[], sort: CoreSort, byId: Map<string, InventoryCore> | null, order: TextOrder): string[] {
  if (sort === "last_update") return sortByReleaseDate([...ids], (id) => latestReleaseDate(byId?.get(id)));
  return [...ids].sort(byCoreName(order));
}

export function availableCores(cores: readonly InventoryCore[], installed: readonly string[], sort: CoreSort, order: TextOrder): InventoryCore[] {
  const onCard = new Set(installed);
  const list = cores.filter((core) => !onCard.has(core.id));
  if (sort === "last_update") return sortByReleaseDate(list, latestReleaseDate);
  return list.sort((a, b) => order(a.id, b.id));
}

export const categoryPasses = (selected: string, category: string | undefined) => selected === "All" || category === selected;

export function installedPasses(filters: CoreFilters, category: string | undefined, update: string | null): boolean {
  return categoryPasses(filters.category, category) && (!filters.onlyUpdatable || update !== null);
}

// What the installed list's search and filters look at, for one core.
export type InstalledRecord = { fields: readonly (string | undefined)[]; category: string | undefined; update: string | null };
export type Loaded<T> = { state: "loading" } | { state: "hasError"; error: unknown } | { state: "hasData"; data: T };

// The installed cores a query and the filters leave, in their order. A core
// whose record is not read yet stays (its item shows it loading), and so does
// one whose record failed (its item shows the failure).
export function filterInstalled(
  ids: readonly string[],
  recordOf: (id: string) => Loaded<InstalledRecord> | undefined,
  query: string,
  filters: CoreFilters,
): string[] {
  return ids.filter((id) => {
    const record = recordOf(id);
    if (record?.state !== "hasData") return true;
    const { fields, category, update } = record.data;
    return installedPasses(filters, category, update) && searchMatches(query, fields);
  });
}

export const isAnalogizer = (id: string) => id.endsWith("_Analogizer");

// The AI badge grows stronger with the core's AI score, from readable at the
// smallest score (a badge as faint as a score of 0.3 cannot be read, least
// of all in the dark scheme) to full at 1.
export const aiBadgeOpacity = (score: number) => 0.6 + 0.4 * Math.min(Math.max(score, 0), 1);
