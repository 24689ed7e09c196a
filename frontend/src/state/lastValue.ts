// An async value that, once read, stays shown while a change of it is read
// again. Without it, any urgent drawing during the re-read (a click, the
// busy state of an action) suspends the reader, and its boundary hides what
// was shown behind a loader for that moment.
import { atom, useAtomValue, type Atom } from "jotai";
import { atomFamily } from "jotai-family";
import { unwrap } from "jotai/utils";

const lastValueFamily = atomFamily((source: Atom<Promise<unknown>>) => unwrap(source, (previous) => previous));
const nothing = atom(undefined);

// Suspends for the first value only.
export function useLastValue<T>(source: Atom<Promise<T>>): T {
  const shown = useAtomValue(lastValueFamily(source)) as T | undefined;
  const first = useAtomValue(shown === undefined ? source : nothing);
  return shown === undefined ? (first as T) : shown;
}
