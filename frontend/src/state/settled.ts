// A read's outcome as a value: what it gave, or why it failed. A failure
// thrown in a render costs React a component stack or two (a few
// milliseconds each, on every visit); a part that shows its own failure reads
// this instead and throws nothing.
import { atom, type Atom } from "jotai";

export type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

const settledAtoms = new WeakMap<Atom<unknown>, Atom<Promise<Settled<unknown>>>>();

// Suspends while `source` loads, as `source` itself would; one atom per source.
export function settled<T>(source: Atom<T | Promise<T>>): Atom<Promise<Settled<T>>> {
  let outcome = settledAtoms.get(source);
  if (!outcome) {
    outcome = atom(async (get): Promise<Settled<unknown>> => {
      try {
        return { ok: true, value: await get(source) };
      } catch (error) {
        return { ok: false, error };
      }
    });
    settledAtoms.set(source, outcome);
  }
  return outcome as Atom<Promise<Settled<T>>>;
}
