import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createStore } from "jotai";
import { FolderSizeSelectorFamily, installedCoresSelector, WalkDirSelectorFamily } from "./readers";
import { fsWatchTick } from "./ticks";
import { pocketPathAtom } from "./card";
import { installFakeNative, type FakeNative } from "../testing/fakeNative";

describe("shared readers", () => {
  let folders: string[];
  let native: FakeNative;
  let store: ReturnType<typeof createStore>;
  const renew = (path: string) => store.set(fsWatchTick(path), (t) => t + 1);

  beforeEach(() => {
    folders = ["a.one", "b.two"];
    native = installFakeNative((cmd, args) => {
      if (cmd === "list_folders") return { ok: [...folders] };
      if (cmd === "walkdir_list_files") return { ok: ["/b.sav", "/a.sav"] };
      if (cmd === "get_folder_size") return { ok: 1234567 };
      return { err: `unexpected ${cmd} ${JSON.stringify(args)}` };
    });
    store = createStore();
  });
  afterEach(() => {
    delete window.webkit;
  });

  it("reads the installed cores again when Cores changes, keeping an unchanged list as it was", async () => {
    const first = await store.get(installedCoresSelector);
    renew("Cores");
    const same = await store.get(installedCoresSelector);
    folders.push("c.three");
    renew("Cores");
    const changed = await store.get(installedCoresSelector);
    expect(same).toBe(first);
    expect(changed).toEqual(["a.one", "b.two", "c.three"]);
    expect(native.invocations().filter((i) => i.cmd === "list_folders")).toHaveLength(3);
  });

  it("matches walk queries by value, with the defaults filled in", async () => {
    const query = WalkDirSelectorFamily({ path: "Saves", extensions: [".sav"] });
    expect(WalkDirSelectorFamily({ extensions: [".sav"], path: "Saves", offPocket: false })).toBe(query);
    expect(WalkDirSelectorFamily({ path: "Saves" })).toBe(WalkDirSelectorFamily({ path: "Saves", extensions: [] }));
    expect(WalkDirSelectorFamily({ path: "Saves", extensions: [".srm"] })).not.toBe(query);
    expect(await store.get(query)).toEqual(["/a.sav", "/b.sav"]);
    expect(native.invocations()).toEqual([
      { cmd: "walkdir_list_files", args: { path: "Saves", extensions: [".sav"], offPocket: false } },
    ]);
  });

  it("sizes a card folder in bytes, following the folder's tick on the card", async () => {
    store.set(pocketPathAtom, "/media/card");
    const size = FolderSizeSelectorFamily("/media/card/Assets/gb");
    expect(await store.get(size)).toBe(1_234_567);
    renew("Assets/gb");
    await store.get(size);
    expect(native.invocations().filter((i) => i.cmd === "get_folder_size")).toHaveLength(2);
  });
});
