// What a view reads before it can draw anything at all, read ahead while the
// page is idle after a card is opened: a view whose first drawing waits for a
// read shows the loader of the whole content area instead, and React keeps a
// loader it has shown for at least 300 ms. The reads are made by components
// drawn out of sight until the values are in, as the views read them: a
// value read only through the store would still suspend a view's first
// drawing once.
import { useAtomValue, type Atom } from "jotai";
import { Suspense, useCallback, useEffect, useState } from "react";
import { FallbackBoundary } from "../components/FallbackBoundary";
import type { ViewName } from "../state/currentView";
import { updateFilterOptionsSetting } from "../state/localSettings";

const FIRST_READS: Partial<Record<ViewName, () => Promise<Atom<unknown>[]>>> = {
  Update: async () => {
    const items = await import("./updates/updateItems");
    return [updateFilterOptionsSetting, items.updateItemsSelector, items.updateOverviewSelector];
  },
  "Save States": async () => [(await import("./savestates/saveStateSelectors")).AllSaveStatesSelector],
  Palettes: async () => [(await import("./palettes/paletteSelectors")).palettesListSelector],
};

export async function firstReadsOf(views: readonly ViewName[]): Promise<Atom<unknown>[]> {
  return (await Promise.all(views.map((view) => FIRST_READS[view]?.() ?? []))).flat();
}

function Read({ read, onDone }: { read: Atom<unknown>; onDone: () => void }) {
  useAtomValue(read);
  useEffect(onDone, [onDone]);
  return null;
}

// Draws nothing, and nothing more once every read is in; a read that fails
// is left for its view, which shows why in its place.
export function ReadAhead({ views }: { views: readonly ViewName[] }) {
  const [reads, setReads] = useState<Atom<unknown>[]>([]);
  const [done, setDone] = useState(0);
  useEffect(() => {
    let current = true;
    void firstReadsOf(views).then((found) => current && setReads(found));
    return () => {
      current = false;
    };
  }, [views]);
  const finish = useCallback(() => setDone((n) => n + 1), []);
  if (reads.length === 0 || done >= reads.length) return null;
  return reads.map((read, i) => (
    <FallbackBoundary key={i} fallback={null} onError={finish}>
      <Suspense fallback={null}>
        <Read read={read} onDone={finish} />
      </Suspense>
    </FallbackBoundary>
  ));
}
