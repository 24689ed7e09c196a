// How well a search query matches an item's fields: the best approximate
// substring match over the fields (Damerau–Levenshtein distance with Sellers'
// method), one minus the distance over the query's length. Case, accents,
// symbols and runs of white space do not count.

// Lower case, accents and symbols dropped, runs of white space as one space, trimmed.
export function normaliseSearchText(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\p{M}]/gu, "")
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();
}

// Item fields repeat on every keystroke: each is normalised once.
const normalised = new Map<string, string>();
function normalisedField(text: string): string {
  let out = normalised.get(text);
  if (out === undefined) {
    if (normalised.size > 50_000) normalised.clear();
    normalised.set(text, (out = normaliseSearchText(text)));
  }
  return out;
}

// Three rows of the distance table, grown as needed and reused.
let table = new Int32Array(3 * 64);

// The smallest Damerau–Levenshtein distance (adjacent swaps count one)
// between the query and any substring of the text: Sellers' method, where a
// match may start and end anywhere in the text at no cost. Given `bound`, a
// distance beyond it may come back as bound + 1, as soon as a whole row lies
// beyond it: no row is below the one above it (where a swap applies, the cell
// of the row above that leads there is as low), so none later comes back.
export function substringDistance(query: string, text: string, bound = Infinity): number {
  const width = text.length + 1;
  if (table.length < 3 * width) table = new Int32Array(3 * width);
  // Row r of the table starts at ((r % 3) * width); the first row is all zeros.
  table.fill(0, 0, 3 * width);
  for (let i = 1; i <= query.length; i++) {
    const row = (i % 3) * width;
    const previous = ((i - 1) % 3) * width;
    const before = ((i + 1) % 3) * width;
    const q = query.charCodeAt(i - 1);
    const qBefore = i > 1 ? query.charCodeAt(i - 2) : -1;
    table[row] = i;
    let rowMin = i;
    for (let j = 1; j < width; j++) {
      const s = text.charCodeAt(j - 1);
      let best = table[previous + j - 1] + (q === s ? 0 : 1);
      if (table[previous + j] + 1 < best) best = table[previous + j] + 1;
      if (table[row + j - 1] + 1 < best) best = table[row + j - 1] + 1;
      if (j > 1 && q === text.charCodeAt(j - 2) && qBefore === s && table[before + j - 2] + 1 < best) best = table[before + j - 2] + 1;
      table[row + j] = best;
      if (best < rowMin) rowMin = best;
    }
    if (rowMin > bound) return bound + 1;
  }
  const last = (query.length % 3) * width;
  let min = table[last];
  for (let j = 1; j < width; j++) if (table[last + j] < min) min = table[last + j];
  return min;
}

// 1 for an empty query; else the best, over the fields, of one minus the
// distance over the query's length.
export function searchScore(query: string, fields: readonly (string | null | undefined)[]): number {
  const term = normalisedField(query);
  if (term === "") return 1;
  let best = 0;
  for (const field of fields) {
    if (!field) continue;
    const text = normalisedField(field);
    const score = text.includes(term) ? 1 : 1 - substringDistance(term, text) / term.length;
    if (score > best) best = score;
    if (best === 1) break;
  }
  return best;
}

export const DEFAULT_THRESHOLD = 0.8;

// The most edits a match of a query this long may need: its score, one
// minus the edits over the length, stays above the threshold.
function allowedEdits(length: number, threshold: number): number {
  let edits = -1;
  while (edits < length && 1 - (edits + 1) / length > threshold) edits++;
  return edits;
}

// searchScore(query, fields) > threshold, without working out distances that
// cannot pass: a short query (under five characters at the default threshold)
// must be a substring, and a longer one gives up on a field as soon as it
// needs more edits than it may have. A list filters every item on each keystroke.
export function searchMatches(query: string, fields: readonly (string | null | undefined)[], threshold = DEFAULT_THRESHOLD): boolean {
  const term = normalisedField(query);
  if (term === "") return 1 > threshold;
  const edits = allowedEdits(term.length, threshold);
  for (const field of fields) {
    if (!field) continue;
    const text = normalisedField(field);
    if (text.includes(term)) {
      if (1 > threshold) return true;
    } else if (edits > 0 && substringDistance(term, text, edits) <= edits) {
      return true;
    }
  }
  return false;
}
