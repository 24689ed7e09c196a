// How well a query matches somewhere inside a text: one minus the smallest
// edit distance (insertions, deletions, substitutions and swaps of two
// neighbours) between the query and any part of the text, over the query's
// length. Sellers' method: a match may start and end anywhere in the text.

const normalise = (text: string) =>
  text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();

function substringDistance(query: string, text: string): number {
  const m = query.length;
  // Rows of the table: cell j is the best distance of the query's first i
  // letters ending at text position j; row 0 is all zeros (free start).
  let before = new Array<number>(text.length + 1).fill(0);
  let previous = new Array<number>(text.length + 1).fill(0);
  for (let i = 1; i <= m; i++) {
    const row = new Array<number>(text.length + 1);
    row[0] = i;
    for (let j = 1; j <= text.length; j++) {
      const cost = query[i - 1] === text[j - 1] ? 0 : 1;
      let best = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost);
      if (i > 1 && j > 1 && query[i - 1] === text[j - 2] && query[i - 2] === text[j - 1]) {
        best = Math.min(best, before[j - 2] + 1);
      }
      row[j] = best;
    }
    before = previous;
    previous = row;
  }
  return Math.min(...previous);
}

// 1 for an empty query or an exact part of the text; 0 or less for nothing alike.
export function matchScore(query: string, text: string): number {
  const q = normalise(query);
  if (q === "") return 1;
  return 1 - substringDistance(q, normalise(text)) / q.length;
}
