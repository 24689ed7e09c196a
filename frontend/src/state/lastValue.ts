// An async value that, once read, stays shown while a change of it is read
// again. Without it, any urgent drawing during the re-read (a click, the
// busy state of an action) suspends the reader, and its boundary hides what
// was shown behind a loader for that moment.
import { atom, useAtomValue, type Atom } from "jotai";
import { atomFamily } from "jotai-family";
import { unwrap } from "jotai/utils";
import { use } from "react";

type Settled<T> = Promise<T> & { status: "fulfilled"; value: T };

// A promise React's use() reads at once, without suspending.
function settled<T>(value: T): Settled<T> {
  return Object.assign(Promise.resolve(value), { status: "fulfilled" as const, value });
}

// Every drawing reads one promise through use(): the source's own until the
// first value is there, a settled one of the last value after that. React
// requires a reader that suspended in use() to call use() again when it
// finishes, so the hook never switches between reading a promise and not.
// The promise travels inside a record so that jotai hands it over as it is.
const lastValueFamily = atomFamily((source: Atom<Promise<unknown>>) => {
  const last = unwrap(source, (previous) => previous);
  return atom((get) => {
    const shown = get(last);
    return { promise: shown === undefined ? get(source) : settled(shown) };
  });
});

// Suspends for the first value only.
export function useLastValue<T>(source: Atom<Promise<T>>): T {
  const { promise } = useAtomValue(lastValueFamily(source));
  return use(promise as Promise<T>);
}
