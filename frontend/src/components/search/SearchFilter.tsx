// The search of the list views: a provider holds the query (deferred, so
// typing stays smooth) and the view's other filters; each item sits in a
// filter that names its search fields.
import { createContext, useContext, useDeferredValue, type ReactNode } from "react";
import { DEFAULT_THRESHOLD, searchMatches } from "./searchScore";

type Search = { query: string; filters: Record<string, unknown> };

const SearchContext = createContext<Search>({ query: "", filters: {} });

export function SearchContextProvider({ query, filters = {}, children }: { query: string; filters?: Record<string, unknown>; children: ReactNode }) {
  const deferred = useDeferredValue(query);
  return <SearchContext.Provider value={{ query: deferred, filters }}>{children}</SearchContext.Provider>;
}

type FilterProps = {
  fields: readonly (string | null | undefined)[];
  threshold?: number;
  otherTest?: (filters: Record<string, unknown>) => boolean;
  children: ReactNode;
};

export function useSearchMatch(fields: FilterProps["fields"], threshold = DEFAULT_THRESHOLD, otherTest?: FilterProps["otherTest"]): boolean {
  const { query, filters } = useContext(SearchContext);
  if (otherTest && !otherTest(filters)) return false;
  return searchMatches(query, fields, threshold);
}

export function SearchFilter({ fields, threshold, otherTest, children }: FilterProps) {
  return useSearchMatch(fields, threshold, otherTest) ? <>{children}</> : null;
}
