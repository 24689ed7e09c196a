import type { Atom } from "jotai";
import { atomFamily } from "jotai-family";

// The same record, whatever its key order, is the same text.
export function stableKey(value: unknown): string {
  return JSON.stringify(value, (_, item: unknown) =>
    item && typeof item === "object" && !Array.isArray(item)
      ? Object.fromEntries(Object.entries(item).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : item,
  );
}

// A family keyed by records compared by value: {path, width, height} asked
// twice gives the same atom. Lookups stay a map access, not a scan.
export function recordFamily<Param, AtomType extends Atom<unknown>>(init: (param: Param) => AtomType) {
  const byKey = atomFamily((key: string) => init(JSON.parse(key) as Param));
  return (param: Param): AtomType => byKey(stableKey(param));
}
