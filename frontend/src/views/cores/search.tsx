// The list views' search: a provider holds the query (deferred, so typing
// stays responsive) and the view's other filters; each item names its
// search fields and, optionally, a test of those filters.
import { createContext, useContext, useDeferredValue, useMemo, type ReactNode } from "react";

// Lower case, symbols dropped, runs of white space as one space, trimmed.
export function normaliseSearchText(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\p{M}]/gu, "")
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();
}

// The smallest Damerau–Levenshtein distance (adjacent swaps count one)
// between the query and any substring of the text: Sellers' method, where a
// match may start and end anywhere in the text at no cost.
export function substringDistance(query: string, text: string): number {
  const q = [...query];
  const s = [...text];
  let before: number[] = new Array(s.length + 1).fill(0);
  let previous: number[] = new Array(s.length + 1).fill(0);
  for (let i = 1; i <= q.length; i++) {
    const row = [i];
    for (let j = 1; j <= s.length; j++) {
      const cost = q[i - 1] === s[j - 1] ? 0 : 1;
      let best = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost);
      if (i > 1 && j > 1 && q[i - 1] === s[j - 2] && q[i - 2] === s[j - 1]) best = Math.min(best, before[j - 2] + 1);
      row.push(best);
    }
    before = previous;
    previous = row;
  }
  return Math.min(...previous);
}

// 1 for an empty query; else the best, over the fields, of one minus the
// distance over the query's length.
export function searchScore(query: string, fields: readonly (string | null | undefined)[]): number {
  const term = normaliseSearchText(query);
  if (term === "") return 1;
  const length = [...term].length;
  let best = 0;
  for (const field of fields) {
    if (!field) continue;
    best = Math.max(best, 1 - substringDistance(term, normaliseSearchText(field)) / length);
    if (best === 1) break;
  }
  return best;
}

export const DEFAULT_THRESHOLD = 0.8;

type Search = { query: string; filters: Record<string, unknown> };
const SearchContext = createContext<Search>({ query: "", filters: {} });

export function SearchContextProvider({ query, filters, children }: { query: string; filters: Record<string, unknown>; children: ReactNode }) {
  const deferred = useDeferredValue(query);
  const value = useMemo(() => ({ query: deferred, filters }), [deferred, filters]);
  return <SearchContext.Provider value={value}>{children}</SearchContext.Provider>;
}

// The deferred query and the filters, for a list that filters its items itself.
export const useSearchState = (): Search => useContext(SearchContext);

export type OtherTest = (filters: Record<string, unknown>) => boolean;

export function useSearchMatch(fields: readonly (string | null | undefined)[], threshold = DEFAULT_THRESHOLD, otherTest?: OtherTest): boolean {
  const { query, filters } = useContext(SearchContext);
  if (otherTest && !otherTest(filters)) return false;
  return searchScore(query, fields) > threshold;
}

export function SearchFilter({
  fields,
  threshold,
  otherTest,
  children,
}: {
  fields: readonly (string | null | undefined)[];
  threshold?: number;
  otherTest?: OtherTest;
  children: ReactNode;
}) {
  return useSearchMatch(fields, threshold, otherTest) ? <>{children}</> : null;
}
