import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "jotai";
import { ticksForChange } from "../bridge/fsChanges";
import { fsChangeListener, fsWatchTick, renewAllFsTicks } from "./ticks";

const root = "/media/card";
const change = (...paths: string[]) => ({
  events: [{ type: { modify: { kind: "any" } }, paths: paths.map((p) => `${root}/${p}`), attrs: {} }],
  pocket_path: root,
});

describe("file-change ticks", () => {
  let store: ReturnType<typeof createStore>;
  let clock = 1000;
  const tickOf = (path: string) => store.get(fsWatchTick(path));

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(clock);
    store = createStore();
  });
  afterEach(() => {
    vi.useRealTimers();
    clock += 1000;
  });

  it("keys a path without its outer separators and the root as /", () => {
    expect(fsWatchTick("/Cores/")).toBe(fsWatchTick("Cores"));
    expect(fsWatchTick("\\Cores\\a.b\\")).toBe(fsWatchTick("Cores\\a.b"));
    expect(fsWatchTick("")).toBe(fsWatchTick("/"));
  });

  it.each([
    ["Cores/a.b/core.json", ["Cores/a.b/core.json", "Cores", "Cores/a.b", "Cores/a.b/core.json"]],
    ["Analogue_Pocket.json", ["Analogue_Pocket.json", "/", "Analogue_Pocket.json"]],
    ["Saves/gb/x.sav", ["Saves/gb/x.sav", "Saves", "Saves/gb", "Saves/gb/x.sav"]],
  ])("a change of %s renews %j", (path, keys) => {
    expect(ticksForChange(path)).toEqual(keys);
  });

  it("renews a change 10 ms later: the file, its leading parts, never the root for deeper paths", () => {
    const watched = ["Cores/a.b/core.json", "Cores", "Cores/a.b", "/", "Saves"];
    for (const path of watched) tickOf(path);
    const listener = fsChangeListener(store);
    vi.setSystemTime(clock + 500);
    listener.changed(change("Cores/a.b/core.json"));
    expect(tickOf("Cores")).toBe(clock);
    vi.advanceTimersByTime(10);
    const now = Date.now();
    expect(watched.map(tickOf)).toEqual([now, now, now, clock, clock]);
  });

  it("renews the root for a file directly in it, and ignores the .tmp folder", () => {
    tickOf("/");
    tickOf(".tmp/x");
    const listener = fsChangeListener(store);
    vi.setSystemTime(clock + 1);
    listener.changed(change(".tmp/x", ".tmp"));
    vi.advanceTimersByTime(10);
    expect([tickOf("/"), tickOf(".tmp/x")]).toEqual([clock, clock]);
    listener.changed(change("Analogue_Pocket.json"));
    vi.advanceTimersByTime(10);
    expect(tickOf("/")).toBe(Date.now());
  });

  it("ignores the native side's temporary files wherever they are, and renews the file they become", () => {
    tickOf("Assets/gb/slow");
    const listener = fsChangeListener(store);
    vi.setSystemTime(clock + 1);
    listener.changed(change("Assets/gb/slow/.tessary-tmp-k3Jd92LmQx01", "Assets/.tessary-tmp-zip-aB3dE5fG7hJ9/gb/x.bin"));
    vi.advanceTimersByTime(10);
    expect(tickOf("Assets/gb/slow")).toBe(clock);
    listener.changed(change("Assets/gb/slow/huge.bin"));
    vi.advanceTimersByTime(10);
    expect(tickOf("Assets/gb/slow")).toBe(Date.now());
  });

  it("holds every change while paused and flushes them all once at the end", () => {
    const paths = Array.from({ length: 500 }, (_, i) => `Cores/c${i % 50}.x/f${i}.bin`);
    tickOf("Cores");
    tickOf("Cores/c7.x");
    const listener = fsChangeListener(store);
    const seen: number[] = [];
    store.sub(fsWatchTick("Cores"), () => seen.push(store.get(fsWatchTick("Cores"))));
    listener.pause(true);
    for (const path of paths) listener.changed(change(path));
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(clock + 7);
    listener.pause(false);
    expect(seen).toEqual([clock + 7]);
    expect(tickOf("Cores/c7.x")).toBe(clock + 7);
  });

  it("lets a second flush within 10 ms find nothing left to do", () => {
    tickOf("Saves");
    const listener = fsChangeListener(store);
    const seen: number[] = [];
    store.sub(fsWatchTick("Saves"), () => seen.push(store.get(fsWatchTick("Saves"))));
    listener.changed(change("Saves/a.sav"));
    vi.advanceTimersByTime(5);
    listener.changed(change("Saves/b.sav"));
    vi.advanceTimersByTime(5);
    vi.advanceTimersByTime(5);
    expect(seen).toHaveLength(1);
  });

  it("renews every tick made so far", () => {
    tickOf("Cores");
    tickOf("Platforms/_images");
    vi.setSystemTime(clock + 3);
    renewAllFsTicks(store);
    expect([tickOf("Cores"), tickOf("Platforms/_images")]).toEqual([clock + 3, clock + 3]);
  });
});
