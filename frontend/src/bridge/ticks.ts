// File-change ticks: one time stamp per card path. A reader of a path reads
// its tick first, so renewing the tick makes it read the card again.
import type { PrimitiveAtom } from "jotai";
import { atomWithLazy } from "jotai/utils";
import { atomFamily } from "jotai-family";
import { startTransition } from "react";
import { listen } from "./native";
import { PATH_SEPARATOR, splitPath, tickKey } from "./paths";
import type { PocketFsEvent } from "./records";
import { appStore, type AppStore } from "../state/store";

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

// The ticks a changed path renews: its own, "/" for a file at the root, and
// every leading part (Cores, Cores/a.b, Cores/a.b/core.json).
export function ticksForChange(path: string): string[] {
  const parts = splitPath(path);
  const keys = [path];
  if (parts.length === 1) keys.push("/");
  for (let i = 1; i <= parts.length; i++) keys.push(parts.slice(0, i).join("/"));
  return keys;
}

// The card-relative form of a path the watcher reported.
export function relativeToCard(path: string, pocketPath: string): string {
  return path.replace(pocketPath + PATH_SEPARATOR, "").replace(pocketPath, "");
}

// The native side's temporary files and folders (".tessary-tmp-…"): no
// listing shows them, and a download writes its own many times a second. What
// they become arrives under its own name when it is moved into place.
const TEMPORARY_PREFIX = ".tessary-tmp-";
const isTemporaryPath = (path: string) => splitPath(path).some((part) => part.startsWith(TEMPORARY_PREFIX));

export class FsChangeListener {
  private paused = false;
  private readonly pending = new Set<string>();

  constructor(private readonly store: AppStore) {}

  pause(paused: boolean): void {
    this.paused = paused;
    if (!paused) this.flush();
  }

  changed({ events, pocket_path }: PocketFsEvent): void {
    for (const event of events) {
      for (const path of event.paths) {
        const relative = relativeToCard(path, pocket_path);
        if (!relative.startsWith(".tmp") && !isTemporaryPath(relative)) this.pending.add(relative);
      }
    }
    if (!this.paused) setTimeout(() => this.flush(), 10);
  }

  flush(): void {
    if (this.pending.size === 0) return;
    const keys = new Set<string>();
    for (const path of this.pending) for (const key of ticksForChange(path)) keys.add(key);
    this.pending.clear();
    renew(this.store, keys);
  }
}

let started: FsChangeListener | null = null;

// Once for the life of the page.
export async function startFsListeners(store: AppStore = appStore): Promise<FsChangeListener> {
  if (started) return started;
  const listener = (started = new FsChangeListener(store));
  await listen<boolean>("pocket-fs-pause", (e) => listener.pause(e.payload));
  await listen<PocketFsEvent>("pocket-fs-event", (e) => listener.changed(e.payload));
  return listener;
}
