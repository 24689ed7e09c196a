// How well a search query matches an item's fields: the best approximate
// substring match over the fields (Damerau–Levenshtein distance with Sellers'
// method), one minus the distance over the query's length. Case, symbols and
// runs of white space do not count.
import { fuzzy } from "fast-fuzzy";

const OPTIONS = { ignoreCase: true, ignoreSymbols: true, normalizeWhitespace: true, useDamerau: true, useSellers: true } as const;

export function searchScore(query: string, fields: readonly (string | null | undefined)[]): number {
  const term = query.toLowerCase().trim();
  if (term === "") return 1;
  let best = 0;
  for (const field of fields) {
    if (!field) continue;
    best = Math.max(best, fuzzy(term, field.toLowerCase().trim(), OPTIONS));
  }
  return best;
}

export const DEFAULT_THRESHOLD = 0.8;

export function searchMatches(query: string, fields: readonly (string | null | undefined)[], threshold = DEFAULT_THRESHOLD): boolean {
  return searchScore(query, fields) > threshold;
}
