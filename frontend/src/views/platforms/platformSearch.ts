// How well a search matches a platform: the best, over its fields, of one
// minus the smallest Damerau–Levenshtein distance between the query and any
// part of the field (Sellers' method) over the query's length. Case,
// accents, symbols and runs of white space do not count.
const normalise = (text: string) =>
  text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();

function substringDistance(query: string[], text: string[]): number {
  let twoBack = new Array<number>(text.length + 1).fill(0);
  let previous = new Array<number>(text.length + 1).fill(0);
  for (let i = 1; i <= query.length; i++) {
    const row = [i];
    for (let j = 1; j <= text.length; j++) {
      const cost = query[i - 1] === text[j - 1] ? 0 : 1;
      let best = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost);
      if (i > 1 && j > 1 && query[i - 1] === text[j - 2] && query[i - 2] === text[j - 1]) best = Math.min(best, twoBack[j - 2] + 1);
      row.push(best);
    }
    twoBack = previous;
    previous = row;
  }
  return Math.min(...previous);
}

export const SEARCH_THRESHOLD = 0.8;

export function searchScore(query: string, fields: readonly (string | null | undefined)[]): number {
  const term = [...normalise(query)];
  if (term.length === 0) return 1;
  let best = 0;
  for (const field of fields) {
    if (field) best = Math.max(best, 1 - substringDistance(term, [...normalise(field)]) / term.length);
  }
  return best;
}

export const searchMatches = (query: string, fields: readonly (string | null | undefined)[]) => searchScore(query, fields) > SEARCH_THRESHOLD;
