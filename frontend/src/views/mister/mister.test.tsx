import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { DEFAULT_MISTER_SAVE_MAPPING } from "../../state/localSettings";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { dropTarget, firstPocketRow } from "./layout";
import { searchScore } from "../../components/search/searchScore";
import MisterSync from "./MisterSyncView";
import { SaveGroups } from "./SaveGroups";
import { groupSaves, mappedFolders, misterTargetPath, saveParts } from "./saves";

describe("a save and the mapping", () => {
  it.each([
    ["gbc/Game.sav", [], null, "/media/fat/saves/GAMEBOY/Game.sav"],
    ["genesis/Sonic.sav", [], null, "/media/fat/saves/Genesis/Sonic.sav"],
    ["genesis/Sonic.sav", ["MegaDrive"], null, "/media/fat/saves/MegaDrive/Sonic.sav"],
    ["genesis/Sonic.sav", [], "/media/fat/saves/MegaDrive/Sonic.sav", "/media/fat/saves/MegaDrive/Sonic.sav"],
    ["arcade/Pong.sav", [], null, null],
    ["gb\\sub\\Deep.sav", [], null, "/media/fat/saves/GAMEBOY/Deep.sav"],
  ])("%s (chosen %j, found %s) goes to %s", (save, chosen, found, target) => {
    const { platform, file } = saveParts(save);
    const folders = mappedFolders(DEFAULT_MISTER_SAVE_MAPPING, platform);
    expect(misterTargetPath(found, chosen[0] ?? folders[0] ?? "", folders, file)).toBe(target);
  });

  it("keeps the mapping's order and its repeats", () => {
    expect(mappedFolders(DEFAULT_MISTER_SAVE_MAPPING, "genesis")).toEqual(["Genesis", "MegaDrive"]);
    expect(mappedFolders([], "gb")).toEqual([]);
  });

  it("groups saves by their first folder in the order they first come", () => {
    expect(groupSaves(["gb/b.sav", "Loose.sav", "nes/a.sav", "/gb/a.sav"])).toEqual([
      { platform: "gb", saves: ["gb/b.sav", "/gb/a.sav"] },
      { platform: "unknown", saves: ["Loose.sav"] },
      { platform: "nes", saves: ["nes/a.sav"] },
    ]);
  });
});

describe("the save groups' headers", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("show the platform ids while the platform files are read, then their names", async () => {
    const platform = (name: string) => ({ category: "Handheld", name, manufacturer: "Maker", year: 1989 });
    let answer: (lists: Answer) => void = () => undefined;
    installFakeNative((cmd): Answer | Promise<Answer> =>
      cmd === "all_platform_data" ? new Promise((resolve) => (answer = resolve)) : { ok: null },
    );
    await act(async () =>
      render(
        <Provider store={createStore()}>
          <SaveGroups saves={["gb/Tetris.sav", "gbc/Zelda.sav"]} selected={null} onSelect={() => undefined} />
        </Provider>,
      ),
    );
    const headers = () => [...document.querySelectorAll(".mister-saves__platform")].map((h) => h.textContent);
    expect(headers()).toEqual(["gb", "gbc"]);
    await act(async () => answer({ ok: { active: { gb: platform("Game Boy"), gbc: platform("Game Boy Color") }, archived: {} } }));
    await waitFor(() => expect(headers()).toEqual(["Game Boy", "Game Boy Color"]));
  });
});

describe("the search score", () => {
  it.each([
    ["", "anything", 1],
    ["zelda", "gbc/Zelda.sav", 1],
    ["zeldo", "gbc/Zelda.sav", 0.8],
    ["zleda", "gbc/Zelda.sav", 0.8],
    ["pokemon", "gb/Tetris.sav", 1 - 6 / 7],
  ])("%j in %j scores %f", (query, text, score) => {
    expect(searchScore(query, [text])).toBeCloseTo(score);
  });
});

describe("the mapping editor's geometry", () => {
  it.each([
    [4, 5, 1],
    [2, 20, 9],
    [1, 1, 1],
    [0, 3, 1],
  ])("%i card folders beside %i MiSTer folders start in row %i", (pocket, mister, row) => {
    expect(firstPocketRow(pocket, mister)).toBe(row);
  });

  const centres = { pocket: new Map([["gb", 10], ["nes", 40]]), mister: new Map([["GAMEBOY", 12], ["NES", 44]]) };
  it.each([
    ["mister", 10, 38, "nes"],
    ["mister", 15, 38, null],
    ["mister", 90, 38, null],
    ["pocket", 170, 14, "GAMEBOY"],
    ["pocket", 165, 14, null],
  ] as const)("a drag from the %s side ending at x %i, y %i joins %s", (side, x, y, target) => {
    expect(dropTarget(side, x, y, 180, centres)).toBe(target);
  });
});

describe("the session's lifetime", () => {
  afterEach(() => {
    vi.useRealTimers();
    delete window.webkit;
  });

  async function showScreen(connects: boolean) {
    const native = installFakeNative((cmd): Answer => {
      if (cmd === "begin_mister_sync_session") return { ok: connects };
      if (cmd === "plugin:fs|exists") return { ok: false };
      if (cmd === "plugin:credentials|get") return { ok: "secret" };
      if (cmd === "walkdir_list_files") return { ok: [] };
      return { ok: null };
    });
    const view = await act(async () =>
      render(
        <Provider store={createStore()}>
          <I18nextProvider i18n={createI18n("en")}>
            <Suspense fallback="loading">
              <MisterSync onExit={() => undefined} />
            </Suspense>
          </I18nextProvider>
        </Provider>,
      ),
    );
    const sent = (event: string) => native.emitted().filter((e) => e.event === event).length;
    return { native, view, sent };
  }

  it("beats every ten seconds while connected and ends once when the screen closes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { native, view, sent } = await showScreen(true);
    await act(async () => fireEvent.click(await screen.findByText("Connect")));
    await screen.findByPlaceholderText("Search Saves");
    expect(native.invocations().find((i) => i.cmd === "begin_mister_sync_session")?.args).toEqual({
      host: "",
      user: "root",
      password: "secret",
    });
    await act(async () => vi.advanceTimersByTime(25_000));
    expect(sent("mister-save-sync-heartbeat")).toBe(2);
    view.unmount();
    await act(async () => vi.advanceTimersByTime(25_000));
    expect(sent("mister-save-sync-heartbeat")).toBe(2);
    expect(sent("mister-save-sync-end")).toBe(1);
  });

  it("sends nothing when it closes without a session", async () => {
    const { view, sent } = await showScreen(false);
    await act(async () => fireEvent.click(await screen.findByText("Connect")));
    await screen.findByText("Connect");
    view.unmount();
    expect(sent("mister-save-sync-end") + sent("mister-save-sync-heartbeat")).toBe(0);
  });
});
