import { afterEach, describe, expect, it } from "vitest";
import { createStore } from "jotai";
import { addressesSetting, DEFAULT_ADDRESSES } from "./addresses";
import {
  DEFAULT_MISTER_SAVE_MAPPING,
  githubHeadersSelector,
  githubTokenPlainCopy,
  githubTokenSetting,
  localSetting,
  misterCredsSetting,
  misterSaveMappingSetting,
  perfLevelSetting,
  misterPasswordPlainCopy,
  reconnectWhenOpenedSetting,
  turboDownloadsSetting,
  updateFilterOptionsSetting,
  type LocalSetting,
} from "./localSettings";
import { wholeNumber } from "./settingRules";
import { installFakeNative, type Answer } from "../testing/fakeNative";

// The local data folder, the credential store and the log of the native side.
// `keyring.reachable` false answers every credential command as an unreachable store does.
function fakeServices(files: Record<string, string> = {}, secrets: Record<string, string> = {}) {
  const folder = new Map(Object.entries(files));
  const store = new Map(Object.entries(secrets));
  const logged: { level: number; message: string }[] = [];
  const keyring = { reachable: true };
  installFakeNative((cmd, raw): Answer => {
    const args = raw as Record<string, string> & { level: number };
    if (cmd.startsWith("plugin:credentials|") && !keyring.reachable) {
      const why = "the credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY";
      return { err: cmd === "plugin:credentials|set" ? `${why}; the secret was not stored` : why };
    }
    switch (cmd) {
      case "plugin:fs|exists":
        return { ok: folder.has(args.path) };
      case "plugin:fs|read_text_file":
        return { ok: folder.get(args.path) };
      case "plugin:fs|write_text_file":
        folder.set(args.path, args.data);
        return { ok: null };
      case "plugin:credentials|get":
        return { ok: store.get(args.name) ?? null };
      case "plugin:credentials|set":
        store.set(args.name, args.secret);
        return { ok: null };
      case "plugin:credentials|delete":
        store.delete(args.name);
        return { ok: null };
      case "plugin:log|log":
        logged.push({ level: args.level, message: args.message });
        return { ok: null };
      default:
        return { err: `Command ${cmd} not found` };
    }
  });
  return { folder, secrets: store, logged, keyring };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("local settings", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("read their defaults on a first start and write no file until changed", async () => {
    const { folder } = fakeServices();
    const store = createStore();
    expect(await store.get(reconnectWhenOpenedSetting)).toEqual({ enable: false, path: "" });
    expect(await store.get(turboDownloadsSetting)).toEqual({ enabled: false });
    expect(folder.size).toBe(0);
    await store.set(turboDownloadsSetting, { enabled: true });
    expect(folder.get("turbo-downloads.json")).toBe('{\n  "enabled": true\n}');
    expect(store.get(turboDownloadsSetting)).toEqual({ enabled: true });
  });

  it("apply a function to the current value, one update after the other", async () => {
    const { folder } = fakeServices({ "reconnect_when_opened.json": '{"enable": true, "path": "/old"}' });
    const store = createStore();
    await Promise.all([
      store.set(reconnectWhenOpenedSetting, (value) => ({ ...value, path: "/card" })),
      store.set(reconnectWhenOpenedSetting, async (value) => ({ ...value, enable: false })),
    ]);
    expect(JSON.parse(folder.get("reconnect_when_opened.json")!)).toEqual({ enable: false, path: "/card" });
  });

  it("log an unreadable file with its text at warn level and use the default", async () => {
    const { folder, logged } = fakeServices({ "reconnect_when_opened.json": '{"enable": tru' });
    const store = createStore();
    expect(await store.get(reconnectWhenOpenedSetting)).toEqual({ enable: false, path: "" });
    await settle();
    expect(logged).toEqual([
      {
        level: 4,
        message:
          'Error Reading Config File reconnect_when_opened, EOF while parsing a value at line 1 column 14 \n "{"enable": tru"',
      },
    ]);
    expect(folder.get("reconnect_when_opened.json")).toBe('{"enable": tru');
  });

  const { credits: _credits, ...defaultLinks } = DEFAULT_ADDRESSES;
  it.each<[string, LocalSetting<unknown>, string, unknown, string | null]>([
    [
      "an addresses file of an older version, without credits",
      addressesSetting as LocalSetting<unknown>,
      '{"issue_tracker": "https://issues.example", "archive_donation": "https://give.example"}',
      { ...DEFAULT_ADDRESSES, issue_tracker: "https://issues.example", archive_donation: "https://give.example" },
      "Config File addresses: `suggested_archive` is missing, default used; `palette_collection` is missing, default used; `plugin_specification` is missing, default used; `analogizer_site` is missing, default used; `ai_report_repository` is missing, default used; `credits` is missing, default used",
    ],
    [
      "credits of the wrong type and links beside them",
      addressesSetting as LocalSetting<unknown>,
      JSON.stringify({ ...defaultLinks, issue_tracker: 7, credits: { name: "x" } }),
      DEFAULT_ADDRESSES,
      "Config File addresses: `issue_tracker`: expected text, found a number, default used; `credits`: expected a list, found an object, default used",
    ],
    [
      "one bad credit among good ones, and a key this version does not know",
      addressesSetting as LocalSetting<unknown>,
      JSON.stringify({ ...defaultLinks, mirror: true, credits: [{ name: "A", url: "https://a" }, { name: "B" }, "C", { name: "D", url: "https://d", note: "n" }] }),
      { ...defaultLinks, mirror: true, credits: [{ name: "A", url: "https://a" }, { name: "D", url: "https://d", note: "n" }] },
      "Config File addresses: `credits`: item 2 left out, `url` is missing; `credits`: item 3 left out, expected an object, found text",
    ],
    [
      "a list where a record belongs",
      reconnectWhenOpenedSetting as LocalSetting<unknown>,
      '["/media/card"]',
      { enable: false, path: "" },
      "Config File reconnect_when_opened: expected an object, found a list, defaults used",
    ],
    [
      "a flag given as text",
      reconnectWhenOpenedSetting as LocalSetting<unknown>,
      '{"enable": "yes", "path": "/media/card"}',
      { enable: false, path: "/media/card" },
      "Config File reconnect_when_opened: `enable`: expected true or false, found text, default used",
    ],
    [
      "a quality level out of range",
      perfLevelSetting as LocalSetting<unknown>,
      "7",
      null,
      "Config File perf_level: expected a whole number from 0 to 3, found a number, default used",
    ],
    ["a quality level in range", perfLevelSetting as LocalSetting<unknown>, "0", 0, null],
    [
      "filters with an unknown one and a score as text",
      updateFilterOptionsSetting as LocalSetting<unknown>,
      '{"authorFilters": ["a"], "aiNessFilter": "0.5", "categoryFilters": [], "otherFilters": ["update", "bogus"]}',
      { authorFilters: ["a"], aiNessFilter: 1, categoryFilters: [], otherFilters: ["update"] },
      "Config File update_filter_options: `aiNessFilter`: expected a number, found text, default used; `otherFilters`: item 2 left out, expected one of analogizer, update, install, found text",
    ],
    [
      "a save mapping with one join broken",
      misterSaveMappingSetting as LocalSetting<unknown>,
      '[{"pocket": "gb", "mister": "GAMEBOY"}, {"pocket": "nes"}]',
      [{ pocket: "gb", mister: "GAMEBOY" }],
      "Config File mister_save_mapping: item 2 left out, `mister` is missing",
    ],
    [
      "a save mapping that is no list",
      misterSaveMappingSetting as LocalSetting<unknown>,
      "null",
      DEFAULT_MISTER_SAVE_MAPPING,
      "Config File mister_save_mapping: expected a list, found null, default used",
    ],
    [
      "MiSTer login without its user; the password is not the file's",
      misterCredsSetting as LocalSetting<unknown>,
      '{"host": 10}',
      { host: "", user: "root", password: "" },
      "Config File mister_creds: `host`: expected text, found a number, default used; `user` is missing, default used",
    ],
  ])("take the default for each key missing or of the wrong type: %s", async (_, setting, file, value, warning) => {
    const name = setting.debugLabel!;
    const { folder, logged } = fakeServices({ [`${name}.json`]: file });
    const store = createStore();
    expect(await store.get(setting)).toEqual(value);
    await settle();
    expect(logged).toEqual(warning ? [{ level: 4, message: warning }] : []);
    expect(folder.get(`${name}.json`)).toBe(file);
  });

  it("read the token's own file, which holds no token, without a warning", async () => {
    const { logged } = fakeServices({ "github-token-atom.json": "{}" }, { "github-token-atom": "ghp_kept" });
    const store = createStore();
    expect(await store.get(githubTokenSetting)).toEqual({ value: "ghp_kept" });
    await settle();
    expect(logged).toEqual([]);
  });

  it("keep the token in the credential store only, trimmed, and an empty field as no token", async () => {
    const { folder, secrets } = fakeServices();
    const store = createStore();
    expect(await store.get(githubHeadersSelector)).toEqual({});
    await store.set(githubTokenSetting, { value: "  ghp_secret \n" });
    expect(secrets.get("github-token-atom")).toBe("ghp_secret");
    expect(await store.get(githubHeadersSelector)).toEqual({ Authorization: "Bearer ghp_secret" });
    await store.set(githubTokenSetting, { value: "   " });
    expect(store.get(githubTokenSetting)).toEqual({ value: null });
    expect(secrets.has("github-token-atom")).toBe(false);
    expect(await store.get(githubHeadersSelector)).toEqual({});
    expect(folder.size).toBe(0);
  });

  it("move a token from an old plain file into the store and rewrite the file without it", async () => {
    const { folder, secrets, logged } = fakeServices({ "github-token-atom.json": '{"value": "ghp_old"}' });
    const store = createStore();
    expect(await store.get(githubTokenSetting)).toEqual({ value: "ghp_old" });
    expect(secrets.get("github-token-atom")).toBe("ghp_old");
    expect(folder.get("github-token-atom.json")).toBe("{}");
    expect(JSON.stringify(logged)).not.toContain("ghp_old");
  });

  it("without a reachable store keep an old plain secret for this run, and in its file until removed", async () => {
    const files = {
      "github-token-atom.json": '{"value": "ghp_old"}',
      "mister_creds.json": '{"host": "10.0.0.2", "user": "root", "password": "hunter2"}',
    };
    const { folder, logged, keyring } = fakeServices(files);
    keyring.reachable = false;
    const store = createStore();
    expect(await store.get(githubTokenSetting)).toEqual({ value: "ghp_old" });
    expect(await store.get(githubHeadersSelector)).toEqual({ Authorization: "Bearer ghp_old" });
    expect(await store.get(misterCredsSetting)).toEqual({ host: "10.0.0.2", user: "root", password: "hunter2" });
    expect(await store.get(githubTokenPlainCopy.present)).toBe(true);
    expect(await store.get(misterPasswordPlainCopy.present)).toBe(true);
    expect(Object.fromEntries(folder)).toEqual(files);

    await store.set(githubTokenPlainCopy.remove);
    await store.set(misterPasswordPlainCopy.remove);
    expect(folder.get("github-token-atom.json")).toBe("{}");
    expect(JSON.parse(folder.get("mister_creds.json")!)).toEqual({ host: "10.0.0.2", user: "root" });
    expect(await store.get(githubTokenPlainCopy.present)).toBe(false);
    expect(await store.get(misterPasswordPlainCopy.present)).toBe(false);
    // The values stay for this run.
    expect(await store.get(githubTokenSetting)).toEqual({ value: "ghp_old" });
    expect((await store.get(misterCredsSetting)).password).toBe("hunter2");
    await settle();
    expect(JSON.stringify(logged)).not.toMatch(/ghp_old|hunter2/);
  });

  it("move an old plain secret once the store takes one, on the next start or on the next write", async () => {
    const { folder, secrets, keyring } = fakeServices({ "github-token-atom.json": '{"value": "ghp_old"}' });
    keyring.reachable = false;
    const first = createStore();
    expect(await first.get(githubTokenSetting)).toEqual({ value: "ghp_old" });
    keyring.reachable = true;
    await first.set(githubTokenSetting, { value: "ghp_new" });
    expect(secrets.get("github-token-atom")).toBe("ghp_new");
    expect(folder.get("github-token-atom.json")).toBe("{}");
    expect(await first.get(githubTokenPlainCopy.present)).toBe(false);

    folder.set("github-token-atom.json", '{"value": "ghp_old"}');
    secrets.clear();
    const next = createStore();
    expect(await next.get(githubTokenSetting)).toEqual({ value: "ghp_old" });
    expect(secrets.get("github-token-atom")).toBe("ghp_old");
    expect(folder.get("github-token-atom.json")).toBe("{}");
    expect(await next.get(githubTokenPlainCopy.present)).toBe(false);
  });

  it("never log the text of a secret's unreadable file", async () => {
    const { logged } = fakeServices({ "mister_creds.json": '{"host": "mister", "password": "hunter2"' });
    const store = createStore();
    expect(await store.get(misterCredsSetting)).toEqual({ host: "", user: "root", password: "" });
    await settle();
    expect(logged).toHaveLength(1);
    expect(logged[0].message).toBe("Error Reading Config File mister_creds, EOF while parsing an object at line 1 column 40");
  });

  it("keep the MiSTer password in the store and host and user in the file", async () => {
    const { folder, secrets } = fakeServices({ "mister_creds.json": '{"host": "10.0.0.2", "user": "root"}' }, {
      mister_creds: "stored",
    });
    const store = createStore();
    expect(await store.get(misterCredsSetting)).toEqual({ host: "10.0.0.2", user: "root", password: "stored" });
    await store.set(misterCredsSetting, (creds) => ({ ...creds, password: "new" }));
    expect(JSON.parse(folder.get("mister_creds.json")!)).toEqual({ host: "10.0.0.2", user: "root" });
    expect(secrets.get("mister_creds")).toBe("new");
  });

  it("reject a failed write and show what the file holds again", async () => {
    let failing = false;
    const written: string[] = [];
    installFakeNative((cmd, args) => {
      if (cmd !== "plugin:fs|write_text_file") return { ok: cmd === "plugin:fs|exists" ? false : null };
      if (failing) return { err: "forbidden path: /x" };
      written.push((args as { data: string }).data);
      return { ok: null };
    });
    const store = createStore();
    const setting = localSetting("perf_level", 2, wholeNumber(0, 3));
    failing = true;
    await expect(store.set(setting, 0)).rejects.toBe("forbidden path: /x");
    expect(await store.get(setting)).toBe(2);
    failing = false;
    await store.set(setting, 1);
    failing = true;
    await expect(store.set(setting, (level) => level + 5)).rejects.toBe("forbidden path: /x");
    expect(store.get(setting)).toBe(1);
    expect(written).toEqual(["1"]);
  });

  it("keep a secret that the store did not take for the run", async () => {
    installFakeNative((cmd) => {
      if (cmd === "plugin:credentials|set") return { err: "no credential store" };
      return { ok: cmd === "plugin:fs|exists" ? false : null };
    });
    const store = createStore();
    await expect(store.set(githubTokenSetting, { value: "s3cret" })).rejects.toBe("no credential store");
    expect(store.get(githubTokenSetting)).toEqual({ value: "s3cret" });
  });
});
