// The search of the list views: a provider holds the query (deferred unless
// asked otherwise, so typing stays smooth) and the view's other filters; each
// item names its search fields and, optionally, a test of those filters. A
// long list filters all its items at once instead (useSearchFiltered), so a
// keystroke draws the list and not each item.
import { createContext, useContext, useDeferredValue, useMemo, type ReactNode } from "react";
import { DEFAULT_THRESHOLD, searchMatches } from "./searchScore";

type Search = { query: string; filters: Record<string, unknown> };

const NO_FILTERS: Record<string, unknown> = {};
const SearchContext = createContext<Search>({ query: "", filters: NO_FILTERS });

// `immediate`: for lists that filter all their items at once and draw only
// the rows in sight, which cost less than the frame a deferred query waits.
export function SearchContextProvider({
  query,
  filters = NO_FILTERS,
  immediate = false,
  children,
}: {
  query: string;
  filters?: Record<string, unknown>;
  immediate?: boolean;
  children: ReactNode;
}) {
  const deferred = useDeferredValue(query);
  const shown = immediate ? query : deferred;
  const value = useMemo(() => ({ query: shown, filters }), [shown, filters]);
  return <SearchContext.Provider value={value}>{children}</SearchContext.Provider>;
}

// The deferred query and the filters, for a list that filters its items itself.
export const useSearchState = (): Search => useContext(SearchContext);

export type OtherTest = (filters: Record<string, unknown>) => boolean;

export function useSearchMatch(fields: readonly (string | null | undefined)[], threshold = DEFAULT_THRESHOLD, otherTest?: OtherTest): boolean {
  const { query, filters } = useContext(SearchContext);
  if (otherTest && !otherTest(filters)) return false;
  return searchMatches(query, fields, threshold);
}

// The items that pass, in their order, worked out once per query and filters.
// `fieldsOf` and `otherTest` should keep their identity between renders.
export function useSearchFiltered<T>(
  items: readonly T[],
  fieldsOf: (item: T) => readonly (string | null | undefined)[],
  otherTest?: (item: T, filters: Record<string, unknown>) => boolean,
  threshold = DEFAULT_THRESHOLD,
): { shown: T[]; query: string } {
  const { query, filters } = useContext(SearchContext);
  const shown = useMemo(
    () => items.filter((item) => (!otherTest || otherTest(item, filters)) && searchMatches(query, fieldsOf(item), threshold)),
    [items, fieldsOf, otherTest, filters, query, threshold],
  );
  return { shown, query };
}
