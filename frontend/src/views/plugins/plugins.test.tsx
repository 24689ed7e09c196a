import { act, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatchEvent } from "../../bridge/native";
import type { InstalledPlugin } from "../../bridge/records";
import { createI18n } from "../../i18n";
import { installFakeNative, type Answer } from "../../testing/fakeNative";
import { appendLog } from "./pluginLog";
import PluginWindow from "./PluginWindow";
import { hasPluginAssets, parseRepositoryAddress } from "./releases";
import { openPluginWindow, runningPluginsAtom } from "./state";

describe("a plug-in's log", () => {
  it.each([
    [[""], ["a", "b\nc"], ["ab", "c"]],
    [[""], ["one\n", "two"], ["one", "two"]],
    [[""], ["\r\nx\n\ny"], ["", "x", "", "y"]],
  ])("from %j, the texts %j give %j", (start, texts, lines) => {
    expect(texts.reduce(appendLog, start)).toEqual(lines);
  });
});

describe("a repository address", () => {
  it.each([
    ["https://github.com/owner/repo", { owner: "owner", repo: "repo" }],
    ["http://www.github.com/Owner-1/my_repo.js/", { owner: "Owner-1", repo: "my_repo.js" }],
    ["GitHub.com/o/r", { owner: "o", repo: "r" }],
    ["https://github.com/owner", null],
    ["https://github.com/owner/repo/releases", null],
    ["https://gitlab.com/owner/repo", null],
    ["https://github.com/own_er/repo", null],
    ["https://github.com.evil.test/owner/repo", null],
  ])("%s is %j", (address, parsed) => {
    expect(parseRepositoryAddress(address, "github.com")).toEqual(parsed);
  });

  it("needs both assets in the newest release", () => {
    expect(hasPluginAssets({ tag_name: "v1", assets: [{ name: "plugin.wasm" }, { name: "plugin.json" }] })).toBe(true);
    expect(hasPluginAssets({ tag_name: "v1", assets: [{ name: "plugin.wasm" }] })).toBe(false);
    expect(hasPluginAssets(undefined)).toBe(false);
  });
});

describe("the plug-in window", () => {
  afterEach(() => {
    vi.useRealTimers();
    delete window.webkit;
  });

  // `button` answers the message box.
  async function openWindow(button = "Yes") {
    const native = installFakeNative((cmd): Answer => {
      if (cmd === "plugin:event|listen") return { ok: 7 };
      if (cmd === "plugin:dialog|message") return { ok: button };
      return { ok: null };
    });
    await act(async () =>
      render(
        <Provider store={createStore()}>
          <I18nextProvider i18n={createI18n("en")}>
            <MemoryRouter initialEntries={["/plugin/owner-repo"]}>
              <Routes>
                <Route
                  path="/plugin/:id"
                  element={
                    <Suspense fallback="loading">
                      <PluginWindow />
                    </Suspense>
                  }
                />
              </Routes>
            </MemoryRouter>
          </I18nextProvider>
        </Provider>,
      ),
    );
    const commands = () => native.invocations().map((i) => i.cmd);
    const kills = () => native.emitted().filter((e) => e.event === "plugin-host-message" && e.payload === "Kill").length;
    const close = () => act(async () => dispatchEvent("tessary://close-requested", { label: "plugin-owner-repo" }));
    const say = (message: unknown) => act(async () => dispatchEvent("plugin-plugin-message", message));
    return { native, commands, kills, close, say };
  }

  it("runs once, answers a choice and clears the question", async () => {
    const { native, commands, say } = await openWindow();
    await waitFor(() => expect(commands().filter((c) => c === "run_plugin")).toHaveLength(1));
    await act(async () => dispatchEvent("plugin-log", "a"));
    await act(async () => dispatchEvent("plugin-log", "b\nc"));
    expect(document.querySelector(".plugin-window__log")!.textContent).toBe("ab\nc");
    await say({ Choice: { name: "colour", query: "Pick one", choices: ["red", "blue"] } });
    await act(async () => screen.getByText("blue").click());
    expect(native.emitted().at(-1)).toEqual({ event: "plugin-host-message", payload: { Answer: { name: "colour", value: "blue" } } });
    expect(screen.queryByText("Pick one")).toBeNull();
  });

  it("closing during a question sends Kill without asking and goes once the plug-in exits", async () => {
    const { commands, kills, close, say } = await openWindow();
    await say({ Text: { name: "who", query: "Your name?" } });
    await close();
    expect(kills()).toBe(1);
    expect(commands()).not.toContain("plugin:dialog|message");
    expect(commands()).not.toContain("plugin:window|destroy");
    await say("Exit");
    await waitFor(() => expect(commands()).toContain("plugin:window|destroy"));
    expect(commands()).not.toContain("kill_plugin");
  });

  it("closing while it works asks, then sends Kill, stops it and goes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { commands, kills, close } = await openWindow();
    await close();
    await waitFor(() => expect(kills()).toBe(1));
    expect(commands()).toContain("plugin:dialog|message");
    expect(commands()).not.toContain("kill_plugin");
    await act(async () => vi.advanceTimersByTime(300));
    await waitFor(() => expect(commands().slice(-2)).toEqual(["kill_plugin", "plugin:window|destroy"]));
  });

  it("a No keeps the window and the plug-in", async () => {
    const { commands, kills, close } = await openWindow("No");
    await close();
    await waitFor(() => expect(commands()).toContain("plugin:dialog|message"));
    expect(kills()).toBe(0);
    expect(commands()).not.toContain("plugin:window|destroy");
  });

  it("after Kill the window waits for Exit, whatever the plug-in asks; a second close asks and stops it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { commands, kills, close, say } = await openWindow();
    await say({ Choice: { name: "c", query: "Which?", choices: ["x"] } });
    await close();
    await say({ Text: { name: "again", query: "Still here?" } });
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(screen.getByText("Still here?")).toBeTruthy();
    expect(commands()).not.toContain("plugin:dialog|message");
    expect(commands()).not.toContain("plugin:window|destroy");

    await close();
    await waitFor(() => expect(commands()).toContain("plugin:dialog|message"));
    await waitFor(() => expect(kills()).toBe(2));
    await act(async () => vi.advanceTimersByTime(300));
    await waitFor(() => expect(commands().slice(-2)).toEqual(["kill_plugin", "plugin:window|destroy"]));
  });
});

describe("the running mark", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("follows the window: set while it opens, cleared when the native side says it is gone", async () => {
    const native = installFakeNative(() => ({ ok: null }));
    const store = createStore();
    const plugin = { id: "tester-choice", name: "Colour Picker" } as InstalledPlugin;
    await openPluginWindow(plugin, store);
    expect(native.invocations().map(({ cmd }) => cmd)).toEqual(["plugin:webview|create_webview_window"]);
    expect([...store.get(runningPluginsAtom)]).toEqual(["tester-choice"]);
    // Another window's end, or a plug-in of a similar name, leaves it.
    dispatchEvent("tessary://window-closed", { label: "plugin-tester-choice-2" });
    dispatchEvent("tessary://window-closed", { label: "main" });
    expect([...store.get(runningPluginsAtom)]).toEqual(["tester-choice"]);
    // While marked, another press opens nothing.
    await openPluginWindow(plugin, store);
    expect(native.invocations()).toHaveLength(1);
    dispatchEvent("tessary://window-closed", { label: "plugin-tester-choice" });
    expect([...store.get(runningPluginsAtom)]).toEqual([]);
  });
});
