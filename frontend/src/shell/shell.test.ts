import { createStore } from "jotai";
import { afterEach, describe, expect, it, vi } from "vitest";
import { configChangesAtom, pocketPathAtom } from "../state/card";
import { installFakeNative, type Answer } from "../testing/fakeNative";
import { connectByHand, failedConnectAttemptsAtom, onPocketConnection, reconnectAtStart } from "./connection";
import { platformFolder } from "../bridge/logFolder";
import { runUpdateLoop, type UpdateLoopServices } from "./updateLoop";
import { preloadView, viewComponent } from "../views/registry";
import { currentViewAtom, selectedSubviewSelector, viewLabelKey, type ViewName } from "../state/currentView";

describe("the selection inside a view", () => {
  it.each<[ViewName, string | null, string | null]>([
    ["Cores", "a.b", "a.b"],
    ["Platforms", "gb", "gb"],
    ["Screenshots", "shot.png", "shot.png"],
    ["Saves", "x", "old"],
    ["Games", "x", "old"],
    ["Saves", null, null],
    ["Cores", "", null],
  ])("written in %s as %s reads %s", (view, written, read) => {
    const store = createStore();
    store.set(currentViewAtom, { view, selected: "old" });
    store.set(selectedSubviewSelector, written);
    expect(store.get(selectedSubviewSelector)).toBe(read);
    expect(store.get(currentViewAtom).view).toBe(view);
  });

  it("draws a preloaded view by its own component, which does not suspend as a lazy one does", async () => {
    const before = viewComponent("Settings");
    await preloadView("Settings");
    const { default: SettingsView } = await import("../views/settings/SettingsView");
    expect(before).not.toBe(SettingsView);
    expect(viewComponent("Settings")).toBe(SettingsView);
  });

  it("labels each view by its name in lower case with underscores", () => {
    expect(viewLabelKey("Save States")).toBe("save_states");
    expect(viewLabelKey("Tessary")).toBe("tessary");
  });
});

// The local settings folder and open_pocket_folder, which knows one card.
function fakeNative(files: Record<string, string> = {}) {
  const folder = new Map(Object.entries(files));
  const native = installFakeNative((cmd, args): Answer => {
    const { path, data, pocketPath } = args as { path: string; data: string; pocketPath: string };
    switch (cmd) {
      case "plugin:fs|exists":
        return { ok: folder.has(path) };
      case "plugin:fs|read_text_file":
        return { ok: folder.get(path) };
      case "plugin:fs|write_text_file":
        folder.set(path, data);
        return { ok: null };
      case "open_pocket_folder":
        return { ok: pocketPath === "/media/card" ? pocketPath : null };
      case "plugin:log|log":
        return { ok: null };
      default:
        return { err: `Command ${cmd} not found` };
    }
  });
  return { folder, native };
}

const reconnect = (setting: object) => ({ "reconnect_when_opened.json": JSON.stringify(setting) });

describe("connecting", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("by hand to a card starts on the home view and remembers the folder, keeping the reconnect choice", async () => {
    const { folder } = fakeNative(reconnect({ enable: false, path: "/media/old" }));
    const store = createStore();
    store.set(currentViewAtom, { view: "Games", selected: "x" });
    store.set(failedConnectAttemptsAtom, 2);
    expect(await connectByHand(() => Promise.resolve("/media/card"), store)).toBe("/media/card");
    expect(store.get(pocketPathAtom)).toBe("/media/card");
    expect(store.get(currentViewAtom)).toEqual({ view: "Tessary", selected: null });
    expect(store.get(failedConnectAttemptsAtom)).toBe(0);
    expect(JSON.parse(folder.get("reconnect_when_opened.json")!)).toEqual({ enable: false, path: "/media/card" });
  });

  it.each([
    ["a folder that is no card (or a cancelled picker)", () => Promise.resolve(null)],
    ["a picker that fails", () => Promise.reject(new Error("no dialog"))],
  ])("by hand to %s counts a failed attempt and writes nothing", async (_, open) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { folder } = fakeNative();
    const store = createStore();
    expect(await connectByHand(open, store)).toBeNull();
    expect(store.get(failedConnectAttemptsAtom)).toBe(1);
    expect(store.get(pocketPathAtom)).toBeNull();
    expect(folder.size).toBe(0);
  });

  it.each([
    ["enabled, to a card", { enable: true, path: "/media/card" }, "/media/card"],
    ["enabled, to a folder that is no card any more", { enable: true, path: "/media/gone" }, null],
    ["disabled", { enable: false, path: "/media/card" }, null],
    ["enabled without a path", { enable: true, path: "" }, null],
  ])("at start, %s", async (_, setting, root) => {
    const { native } = fakeNative(reconnect(setting));
    const store = createStore();
    await reconnectAtStart(store);
    expect(store.get(pocketPathAtom)).toBe(root);
    expect(store.get(failedConnectAttemptsAtom)).toBe(0);
    const asked = native.invocations().filter((i) => i.cmd === "open_pocket_folder");
    expect(asked).toHaveLength(setting.enable && setting.path ? 1 : 0);
  });

  it("at start does not reconnect from a settings file that does not parse", async () => {
    const { native } = fakeNative({ "reconnect_when_opened.json": '{"enable": tr' });
    const store = createStore();
    await reconnectAtStart(store);
    expect(store.get(pocketPathAtom)).toBeNull();
    expect(native.invocations().some((i) => i.cmd === "open_pocket_folder")).toBe(false);
  });

  it.each([
    [{ connected: false }, null],
    [{}, null],
    [null, null],
    [{ connected: true }, "/media/card"],
  ])("a connection event %j leaves the card root %s", async (payload, root) => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    store.set(configChangesAtom, { colour: "red" });
    await onPocketConnection(payload, store);
    expect(store.get(pocketPathAtom)).toBe(root);
    expect(store.get(configChangesAtom)).toEqual(root ? { colour: "red" } : null);
  });
});

it.each([
  ["/home/u/.local/share/dev.tessary.app/logs", "/", "/home/u/.local/share/dev.tessary.app/logs"],
  ["C:/Users/u/AppData/logs", "\\", "C:\\Users\\u\\AppData\\logs"],
])("the log folder %s is opened as %s-separated", (folder, separator, shown) => {
  expect(platformFolder(folder, separator)).toBe(shown);
});

// The loop with its services scripted: each check answers the next entry.
function scripted(checks: (object | null | Error)[], answers: boolean[] = []) {
  const calls: string[] = [];
  const stop = new AbortController();
  const services: UpdateLoopServices = {
    check: async () => {
      calls.push("check");
      const next = checks.shift();
      if (next === undefined) {
        stop.abort();
        return null;
      }
      if (next instanceof Error) throw next;
      return next as never;
    },
    ask: async (text, title) => {
      calls.push(`ask ${JSON.stringify(text)} ${JSON.stringify(title)}`);
      return answers.shift() ?? false;
    },
    install: async () => void calls.push("install"),
    restart: async () => void calls.push("restart"),
    log: async (message) => void calls.push(`log ${message}`),
    wait: async (ms) => void calls.push(`wait ${ms}`),
  };
  return { calls, run: () => runUpdateLoop(stop.signal, services) };
}

const update = (version: string, body: string | null = "Notes") => ({
  available: true,
  currentVersion: "7.2.1",
  version,
  date: "2026-01-02T00:00:00Z",
  body,
  rawJson: {},
});

describe("the update loop", () => {
  it("asks at once, and on Yes installs, restarts and ends", async () => {
    const { calls, run } = scripted([update("7.3.0")], [true]);
    await run();
    expect(calls).toEqual([
      "log Checking for update...",
      "check",
      "log Update to 7.3.0 available! Date: 2026-01-02T00:00:00Z",
      'ask "Notes" "Tessary\\nUpdate Available v7.3.0"',
      "install",
      "restart",
    ]);
  });

  it("does not offer a declined version again, but a newer one, checking every 15 minutes", async () => {
    const { calls, run } = scripted([update("7.3.0", null), update("7.3.0"), null, update("7.4.0")], [false, false]);
    await run();
    expect(calls.filter((call) => !call.startsWith("log"))).toEqual([
      "check",
      'ask "" "Tessary\\nUpdate Available v7.3.0"',
      "wait 900000",
      "check",
      "wait 900000",
      "check",
      "wait 900000",
      "check",
      'ask "Notes" "Tessary\\nUpdate Available v7.4.0"',
      "wait 900000",
      "check",
    ]);
  });

  it("ends for good when a check fails", async () => {
    const { calls, run } = scripted([new Error("network down"), null]);
    await run();
    expect(calls).toEqual(["log Checking for update...", "check"]);
  });
});
