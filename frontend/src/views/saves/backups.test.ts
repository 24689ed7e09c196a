import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";
import { setPocketPath } from "../../state/card";
import { fakeCard, installFakeNative, type Answer } from "../../testing/fakeNative";
import { addBackupLocation, removeBackupLocation, runAutomaticBackup } from "./backups";
import { backupFailuresAtom, backupsRefreshAtom } from "./savesSelectors";

const root = "/media/card";
const location = (backup_location: string, backup_count: unknown = 6) => ({ type: "zip", backup_location, backup_count });

// A card with these backup locations; `folders` exist, `failing` ones refuse the backup.
function cardWith(saves: object[], { folders = [] as string[], failing = [] as string[] } = {}) {
  const config = { version: "7.2.1", colour: "black", archive_url: null, saves, hidden_cores: [], plugins: [] };
  const { card, answer } = fakeCard(root, { "tessary.json": JSON.stringify(config) });
  const native = installFakeNative((cmd, args): Answer => {
    const { path, zipPath } = args as { path: string; zipPath: string };
    if (cmd === "walkdir_list_files") return { ok: ["/gb/Tetris.sav", "/gba/Zelda.sav"] };
    if (cmd === "file_exists" && path.startsWith("/backups")) return { ok: folders.includes(path) };
    if (cmd === "backup_saves") return failing.includes(zipPath) ? { err: "Permission denied (os error 13)" } : { ok: true };
    return answer(cmd, args) as Answer;
  });
  const store = createStore();
  setPocketPath(root, store);
  const backups = () =>
    native
      .invocations()
      .filter((i) => i.cmd === "backup_saves")
      .map((i) => i.args);
  return { store, backups, saved: () => JSON.parse(card.get("tessary.json")!) };
}

describe("the automatic backup", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("tries every location: a missing one quietly, a failing one on its row, then refreshes once", async () => {
    const { store, backups } = cardWith(
      [location("/backups/a"), location("/backups/gone"), location("/backups/b", 2), location("/backups/c", 0)],
      { folders: ["/backups/a", "/backups/b", "/backups/c"], failing: ["/backups/a"] },
    );
    await runAutomaticBackup(store);
    expect(backups()).toEqual([
      { savePaths: ["gb/Tetris.sav", "gba/Zelda.sav"], zipPath: "/backups/a", maxCount: 6 },
      { savePaths: ["gb/Tetris.sav", "gba/Zelda.sav"], zipPath: "/backups/b", maxCount: 2 },
      { savePaths: ["gb/Tetris.sav", "gba/Zelda.sav"], zipPath: "/backups/c", maxCount: 6 },
    ]);
    expect(store.get(backupFailuresAtom)).toEqual({ "/backups/a": "Permission denied (os error 13)" });
    expect(store.get(backupsRefreshAtom)).toBe(1);
  });

  it.each([
    ["a fraction", 2.5],
    ["text", "3"],
    ["a negative number", -1],
  ])("counts a backup_count that is %s as six", async (_, count) => {
    const { store, backups } = cardWith([location("/backups/a", count)], { folders: ["/backups/a"] });
    await runAutomaticBackup(store);
    expect(backups()).toMatchObject([{ maxCount: 6 }]);
  });

  it("clears a location's failure once its backup works again", async () => {
    const { store } = cardWith([location("/backups/a")], { folders: ["/backups/a"] });
    store.set(backupFailuresAtom, { "/backups/a": "earlier failure" });
    await runAutomaticBackup(store);
    expect(store.get(backupFailuresAtom)).toEqual({});
  });
});

describe("adding and removing locations", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("stores a new location with six backups and backs it up at once", async () => {
    const { store, backups, saved } = cardWith([location("/backups/a")], { folders: ["/backups/a", "/backups/new"] });
    await addBackupLocation(store, "/backups/new");
    expect(saved().saves).toEqual([location("/backups/a"), location("/backups/new")]);
    expect(backups()).toEqual([{ savePaths: ["gb/Tetris.sav", "gba/Zelda.sav"], zipPath: "/backups/new", maxCount: 6 }]);
    expect(store.get(backupsRefreshAtom)).toBe(1);
  });

  it("lists a folder once when it is picked again", async () => {
    const { store, saved } = cardWith([location("/backups/a", 3)], { folders: ["/backups/a"] });
    await addBackupLocation(store, "/backups/a");
    expect(saved().saves).toEqual([location("/backups/a", 3)]);
  });

  it("removes exactly the chosen row, missing folder or not", async () => {
    const { store, saved } = cardWith([location("/backups/a"), location("/backups/gone"), location("/backups/a", 2)]);
    await removeBackupLocation(store, 1);
    expect(saved().saves).toEqual([location("/backups/a"), location("/backups/a", 2)]);
    await removeBackupLocation(store, 1);
    expect(saved().saves).toEqual([location("/backups/a")]);
  });
});
