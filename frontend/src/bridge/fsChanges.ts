// The card watcher's reports as the tick keys they renew: one per changed
// path and each of its leading parts. The state layer keeps the ticks.
import { listen } from "./native";
import { PATH_SEPARATOR, splitPath } from "./paths";
import type { PocketFsEvent } from "./records";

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

// Gathers the changes for 10 ms, or while the native side pauses them, and
// hands their tick keys to `renew` in one batch.
export class FsChangeListener {
  private paused = false;
  private readonly pending = new Set<string>();

  constructor(private readonly renew: (keys: Set<string>) => void) {}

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
    this.renew(keys);
  }
}

export async function listenToFsChanges(listener: FsChangeListener): Promise<void> {
  await listen<boolean>("pocket-fs-pause", (e) => listener.pause(e.payload));
  await listen<PocketFsEvent>("pocket-fs-event", (e) => listener.changed(e.payload));
}
