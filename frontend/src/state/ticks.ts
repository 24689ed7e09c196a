// File-change ticks: one time stamp per card path. A reader of a path reads
// its tick first, so renewing the tick makes it read the card again.
import type { PrimitiveAtom } from "jotai";
import { atomWithLazy } from "jotai/utils";
import { atomFamily } from "jotai-family";
import { startTransition } from "react";
import { FsChangeListener, listenToFsChanges } from "../bridge/fsChanges";
import { tickKey } from "../bridge/paths";
import { appStore, type AppStore } from "./store";

const createdKeys = new Set<string>();

export const fsWatchAtoms = atomFamily((key: string): PrimitiveAtom<number> => {
  createdKeys.add(key);
  // The moment a store first asks for the tick.
  return atomWithLazy(() => Date.now());
});

export function fsWatchTick(path: string): PrimitiveAtom<number> {
  return fsWatchAtoms(tickKey(path));
}

// Renews in one low-priority batch, so readers of several ticks recompute once.
function renew(store: AppStore, keys: Iterable<string>): void {
  const now = Date.now();
  startTransition(() => {
    // Only ticks someone asked for have readers; the others would stay unread.
    for (const key of keys) if (createdKeys.has(key)) store.set(fsWatchAtoms(key), now);
  });
}

export function renewAllFsTicks(store: AppStore = appStore): void {
  renew(store, [...createdKeys]);
}

// The card's changes renewing the ticks of `store`.
export function fsChangeListener(store: AppStore): FsChangeListener {
  return new FsChangeListener((keys) => renew(store, keys));
}

let started: FsChangeListener | null = null;

// Once for the life of the page.
export async function startFsListeners(store: AppStore = appStore): Promise<FsChangeListener> {
  if (started) return started;
  const listener = (started = fsChangeListener(store));
  await listenToFsChanges(listener);
  return listener;
}
