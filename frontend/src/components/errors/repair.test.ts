import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";
import { dispatchEvent } from "../../bridge/native";
import { JsonFileError } from "../../bridge/readJSONFile";
import { fakeOutside, installFakeNative, type Answer } from "../../testing/fakeNative";
import { claimZipExchange, startDecliningZipQuestions } from "../../state/zipInstall";
import { repairableCause, repairPlan, zipSpelling, type RepairCause } from "./repair";
import { runRepair } from "./repairExchange";
import { repairOffers } from "./RepairButton";

const json = (path: string): RepairCause => ({ repairable: true, type: "json_error", path });
const platform = (platform_id: string): RepairCause => ({ repairable: true, type: "missing_platform", platform_id });

describe("what the error boundary offers to repair", () => {
  it.each([
    ["a core's own file", json("Cores/a.b/core.json"), { source: { core: "a.b" }, paths: ["Cores/a.b/core.json"] }],
    ["a preset deep in a core's folder", json("Presets/a.b/input/x.json"), { source: { core: "a.b" }, paths: ["Presets/a.b/input/x.json"] }],
    ["a setting written with Windows separators", json("Settings\\a.b\\s.json"), { source: { core: "a.b" }, paths: ["Settings\\a.b\\s.json"] }],
    ["a platform file", json("Platforms/gb.json"), { source: { platform: "gb" }, paths: ["platforms/gb.json"] }],
    ["a missing platform", platform("gbc"), { source: { platform: "gbc" }, paths: ["platforms/gbc.json"] }],
    ["a file at the root", json("tessary.json"), null],
    ["a file right under Cores names no core", json("Cores/core.json"), null],
    ["a hidden folder is no core", json("Cores/.Trashes/core.json"), null],
    ["a path that climbs out of the card", json("Cores/../../etc/a.b/core.json"), null],
    ["a path that climbs out through the core's name", json("Cores/../x.json"), null],
    ["an absolute path", json("/home/user/Cores/a.b/core.json"), null],
    ["a Windows drive path", json("C:/Cores/a.b/core.json"), null],
    ["a platform image is no JSON file", json("Platforms/_images/gb.bin"), null],
    ["a JSON file below Platforms is no platform", json("Platforms/x/gb.json"), null],
    ["a platform file without a name", json("Platforms/.json"), null],
    ["a platform id that is a path", platform("../gb"), null],
    ["an empty platform id", platform(""), null],
  ])("%s", (_, cause, plan) => {
    expect(repairPlan(cause)).toEqual(plan);
  });

  it("reads the cause that the JSON reader attaches, and nothing else", () => {
    expect(repairableCause(new JsonFileError("Cores/a.b/core.json", "EOF"))).toEqual(json("Cores/a.b/core.json"));
    expect(repairableCause(new Error("x", { cause: { repairable: false, type: "json_error", path: "a" } }))).toBeNull();
    expect(repairableCause(new Error("x", { cause: { repairable: true, type: "other" } }))).toBeNull();
    expect(repairableCause("a text")).toBeNull();
  });

  it("takes each path in the zip's own spelling, and names the first one the zip lacks", () => {
    const entries = ["Platforms/GB.json", "Cores/a.b/core.json"];
    expect(zipSpelling(["platforms/gb.json"], entries)).toEqual({ paths: ["Platforms/GB.json"], missing: null });
    expect(zipSpelling(["platforms/gba.json"], entries)).toEqual({ paths: [], missing: "platforms/gba.json" });
  });
});

// A card with three cores, the inventory knowing two of them.
function installCard() {
  const cores: Record<string, string> = {
    "a.gb": '{"core": {"metadata": {"platform_ids": ["gb", "gbc"]}}}',
    "b.gb": '{"core": {"metadata": {"platform_ids": ["gb"]}}}',
    "c.nes": '{"core": {"metadata": {"platform_ids": ["nes"]}}}',
    "d.broken": '{"core": ',
    "e.gb": '{"core": {"metadata": {"platform_ids": ["gb"]}}}',
  };
  const release = (id: string) => ({ id, releases: [{ download_url: `http://dl.test/${id}.zip` }] });
  const documents: Record<string, unknown> = {
    "/analogue-pocket/api/v3/cores.json": { data: [release("a.gb"), release("b.gb"), release("c.nes"), { id: "e.gb", releases: [] }] },
    "/analogue-pocket/api/v3/platforms.json": { data: [] },
  };
  const outside = fakeOutside(({ pathname }) => ({ status: pathname in documents ? 200 : 404, body: JSON.stringify(documents[pathname]) }));
  installFakeNative(async (cmd, args): Promise<Answer> => {
    const answered = await outside.answer(cmd, args);
    if (answered) return answered;
    const { path } = args as { path: string };
    if (cmd === "plugin:hosts|get") return { ok: { inventory: "https://inventory.test" } };
    if (cmd === "list_folders") return { ok: Object.keys(cores) };
    if (cmd === "read_text_file") return { ok: cores[path.split("/")[1]] };
    return { err: `Command ${cmd} not found` };
  });
}

describe("the repair offers", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("offer one repair per installed core that lists the platform and that the inventory has a release of", async () => {
    installCard();
    const offers = await repairOffers(repairPlan(json("Platforms/gb.json"))!, createStore());
    expect(offers).toEqual([
      { coreName: "a.gb", zipUrl: "http://dl.test/a.gb.zip", paths: ["platforms/gb.json"] },
      { coreName: "b.gb", zipUrl: "http://dl.test/b.gb.zip", paths: ["platforms/gb.json"] },
    ]);
  });

  it("offer nothing for a core the inventory does not know", async () => {
    installCard();
    expect(await repairOffers(repairPlan(json("Cores/x.unknown/core.json"))!, createStore())).toEqual([]);
  });
});

const question = (paths: string[]) => ({ type: "InstallZipEvent", title: "Install Core", files: paths.map((path) => ({ path, exists: true })) });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a repair's exchange with the zip task", () => {
  afterEach(() => {
    delete window.webkit;
  });

  const request = { coreName: "a.gb", zipUrl: "http://dl.test/a.gb.zip", githubToken: null, paths: ["platforms/gb.json"] };

  it("copies only the wanted file in the zip's spelling, never deletes, and refuses every other question", async () => {
    const native = installFakeNative();
    const done = runRepair(request);
    await settle();
    dispatchEvent("install-zip-event", question(["Cores/a.gb/core.json", "Platforms/GB.json"]));
    dispatchEvent("install-zip-event", { type: "InstallZipEvent", title: "Installing Core...", progress: { max: 2, value: 1 } });
    dispatchEvent("replace-confirm-request", { type: "ReplaceConfirmEvent", previous_core_names: ["old.gb"] });
    dispatchEvent("install-zip-event", question(["Cores/z.zip/core.json"]));
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    expect(await done).toBeNull();
    expect(native.emitted()).toEqual([
      { event: "install-core", payload: { core_name: "a.gb", zip_url: "http://dl.test/a.gb.zip", github_token: null } },
      {
        event: "install-confirmation",
        payload: { type: "InstallConfirmation", paths: ["Platforms/GB.json"], handle_moved_files: false, allow: true, delete_missing: false },
      },
      { event: "replace-confirm-response", payload: { type: "ReplaceConfirmation", allow: false } },
      { event: "install-confirmation", payload: { type: "InstallConfirmation", paths: [], handle_moved_files: false, allow: false } },
    ]);
  });

  it("declines a zip without the file and says so", async () => {
    const native = installFakeNative();
    const done = runRepair(request);
    await settle();
    dispatchEvent("install-zip-event", question(["Cores/a.gb/core.json"]));
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    expect(await done).toBe("a.gb does not contain platforms/gb.json");
    expect(native.emitted()[1].payload).toMatchObject({ allow: false, paths: [] });
  });

  it("stops waiting when the install finishes before asking, with the task's error", async () => {
    installFakeNative();
    const done = runRepair(request);
    await settle();
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: "Unable to download ZIP:\n404 Not Found" });
    expect(await done).toBe("Unable to download ZIP:\n404 Not Found");
  });

  it("has the automatic decline stand aside only while it waits for its own exchange", async () => {
    const native = installFakeNative();
    const stop = startDecliningZipQuestions();
    const done = runRepair(request);
    await settle();
    dispatchEvent("install-zip-event", question(["platforms/gb.json"]));
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    await done;
    dispatchEvent("install-zip-event", question(["dropped.txt"]));
    stop();
    expect(native.emitted().map((e) => [e.event, (e.payload as { allow?: boolean }).allow])).toEqual([
      ["install-core", undefined],
      ["install-confirmation", true],
      ["install-confirmation", false],
    ]);
  });

  it("counts a claim released twice only once", () => {
    const native = installFakeNative();
    const release = claimZipExchange();
    release();
    release();
    const stop = startDecliningZipQuestions();
    dispatchEvent("replace-confirm-request", { type: "ReplaceConfirmEvent", previous_core_names: [] });
    stop();
    expect(native.emitted()).toEqual([
      { event: "replace-confirm-response", payload: { type: "ReplaceConfirmation", allow: false } },
    ]);
  });
});
