// Which cores the Updates view lists: one rule decides both what is shown
// and what a run is given, so the two can never differ.
import type { UpdateFilterOptions } from "../../state/localSettings";

export type UpdateItem = {
  kind: "update" | "install";
  id: string;
  author: string;
  category: string;
  aiScore: number;
};

export function isItemShown(item: UpdateItem, filters: UpdateFilterOptions, hiddenCores: readonly string[]): boolean {
  if (filters.authorFilters.includes(item.author) || filters.categoryFilters.includes(item.category)) return false;
  if (item.kind === "update") return !filters.otherFilters.includes("update");
  if (filters.otherFilters.includes("install") || hiddenCores.includes(item.id)) return false;
  if (filters.otherFilters.includes("analogizer") && item.id.endsWith("_Analogizer")) return false;
  return item.aiScore <= filters.aiNessFilter;
}

// The ids a run installs and updates, in list order.
export function runLists(items: readonly UpdateItem[], filters: UpdateFilterOptions, hiddenCores: readonly string[]) {
  const shown = items.filter((item) => isItemShown(item, filters, hiddenCores));
  return {
    updateList: shown.filter((item) => item.kind === "update").map((item) => item.id),
    installList: shown.filter((item) => item.kind === "install").map((item) => item.id),
  };
}

// A hidden list's box: ticking shows the entry, unticking hides it.
export function toggleHidden<T>(hidden: readonly T[], entry: T): T[] {
  return hidden.includes(entry) ? hidden.filter((item) => item !== entry) : [...hidden, entry];
}

// The "all" box is ticked while nothing is hidden.
export function toggleAllHidden<T>(hidden: readonly T[], every: readonly T[]): T[] {
  return hidden.length === 0 ? [...every] : [];
}
