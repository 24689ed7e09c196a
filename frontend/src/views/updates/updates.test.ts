import { describe, expect, it } from "vitest";
import type { UpdateEvent } from "../../bridge/records";
import type { UpdateFilterOptions } from "../../state/localSettings";
import { isItemShown, runLists, toggleAllHidden, toggleHidden, type UpdateItem } from "./updateFilters";
import {
  applyUpdateEvent,
  errorSummary,
  formatDuration,
  initialRunState,
  modelForFile,
  phaseThreeTotals,
  stopRunState,
  type UpdateRunState,
} from "./updateRun";

const coreProgress = (core_name: string, download_progress: number, core_index = 0): UpdateEvent => ({
  type: "PhaseOneCoreDownloadProgressEvent",
  core_name,
  download_progress,
  core_index,
  total_core_count: 2,
  download_type: "Install",
});
const fileProgress = (extra: Partial<Extract<UpdateEvent, { type: "PhaseThreeDownloadProgressEvent" }>> = {}) =>
  ({
    type: "PhaseThreeDownloadProgressEvent",
    core_name: "a.b",
    file_name: "bios.rom",
    file_bytes: 2_000_000,
    download_progress: 0.5,
    file_index: 0,
    file_index_for_core: 0,
    total_file_count: 3,
    total_file_count_for_core: 1,
    elapsed_time: 2000,
    downloaded_bytes: 1_000_000,
    remaining_bytes: 4_000_000,
    ...extra,
  }) as Extract<UpdateEvent, { type: "PhaseThreeDownloadProgressEvent" }>;

const run = (events: UpdateEvent[]) => events.reduce((state, event) => applyUpdateEvent(state, event, () => 0.5), initialRunState());

describe("a run's state from its events", () => {
  it.each<{ name: string; events: UpdateEvent[]; expected: Partial<UpdateRunState> }>([
    { name: "nothing heard", events: [], expected: { phases: { zero: "unstarted", one: "unstarted", two: "unstarted", three: "unstarted" } } },
    {
      name: "phase one downloads a core",
      events: [{ type: "PhaseZeroStartedEvent" }, { type: "PhaseOneStartedEvent" }, coreProgress("a.b", 0.25, 1)],
      expected: {
        phases: { zero: "finished", one: "in_progress", two: "unstarted", three: "unstarted" },
        one: { core_name: "a.b", index: 2, total: 2 },
        installedCores: { "a.b": { progress: 0.25, height: 45, zOffset: 0.5 } },
      },
    },
    {
      name: "an unknown size counts as nothing",
      events: [coreProgress("a.b", null as unknown as number)],
      expected: { installedCores: { "a.b": { progress: 0, height: 45, zOffset: 0.5 } } },
    },
    {
      name: "phase two's progress changes nothing, phase three reports its file and what is still to come",
      events: [
        { type: "PhaseTwoStartedEvent" },
        { type: "PhaseTwoProgressEvent", processed_cores: 1, total_cores: 2 },
        { type: "PhaseThreeStartedEvent" },
        fileProgress(),
      ],
      expected: {
        phases: { zero: "unstarted", one: "finished", two: "finished", three: "in_progress" },
        three: { file_name: "bios.rom", core_name: "a.b", file_bytes: 2_000_000, remaining_bytes: 5_000_000, index: 1, total: 3 },
      },
    },
    {
      name: "errors are kept per phase and do not become the current event",
      events: [
        { type: "PhaseThreeStartedEvent" },
        { type: "PhaseOneErrorEvent", error: "x" },
        { type: "PhaseThreeErrorEvent", error: "y" },
      ],
      expected: { errors: { one: ["x"], three: ["y"] }, currentEvent: { type: "PhaseThreeStartedEvent" } },
    },
    {
      name: "the finish ends every phase",
      events: [
        { type: "PhaseZeroStartedEvent" },
        { type: "Finish", updated_cores: [], installed_cores: [], downloaded_files_per_core: {}, total_time: 5 },
      ],
      expected: { phases: { zero: "finished", one: "finished", two: "finished", three: "finished" } },
    },
  ])("$name", ({ events, expected }) => {
    expect(run(events)).toMatchObject(expected);
  });

  it("keeps a core's place from its first event", () => {
    let calls = 0;
    const random = () => [0.1, 0.2, 0.9, 0.9][calls++];
    const state = [coreProgress("a.b", 0.1), coreProgress("a.b", 0.9)].reduce((s, e) => applyUpdateEvent(s, e, random), initialRunState());
    expect(state.installedCores["a.b"]).toEqual({ progress: 0.9, height: 9, zOffset: 0.2 });
  });
});

describe("a run that ends without its finish", () => {
  const finish: UpdateEvent = { type: "Finish", updated_cores: [], installed_cores: [], downloaded_files_per_core: {}, total_time: 5 };
  it.each<{ name: string; events: UpdateEvent[]; phases: UpdateRunState["phases"] }>([
    { name: "stops in the phase it was in", events: [{ type: "PhaseZeroStartedEvent" }], phases: { zero: "stopped", one: "unstarted", two: "unstarted", three: "unstarted" } },
    {
      name: "stops in phase three with the phases before it done",
      events: [{ type: "PhaseZeroStartedEvent" }, { type: "PhaseOneStartedEvent" }, coreProgress("a.b", 1), { type: "PhaseTwoStartedEvent" }, { type: "PhaseThreeStartedEvent" }, fileProgress()],
      phases: { zero: "finished", one: "finished", two: "finished", three: "stopped" },
    },
    {
      name: "between two phases, stops in the next one",
      events: [{ type: "PhaseZeroStartedEvent" }, { type: "PhaseOneStartedEvent" }],
      phases: { zero: "finished", one: "stopped", two: "unstarted", three: "unstarted" },
    },
    { name: "refused before its first event, stops in the first phase", events: [], phases: { zero: "stopped", one: "unstarted", two: "unstarted", three: "unstarted" } },
    { name: "a finished run stays finished", events: [finish], phases: { zero: "finished", one: "finished", two: "finished", three: "finished" } },
  ])("$name", ({ events, phases }) => {
    expect(stopRunState(run(events)).phases).toEqual(phases);
  });
});

describe("phase three's figures", () => {
  it("adds what is done, what is left and this file", () => {
    expect(phaseThreeTotals(fileProgress())).toEqual({ total: 6_000_000, fraction: 1 / 6, speed: 500_000, eta: "10s" });
  });

  // The later files alone are 29 B here: the time left is this file's.
  it("counts the unfinished part of the current file as still to come", () => {
    const big = fileProgress({ file_bytes: 207_000_000, download_progress: 0.01, downloaded_bytes: 3_070_000, remaining_bytes: 29, elapsed_time: 5000 });
    expect(run([{ type: "PhaseThreeStartedEvent" }, big]).three.remaining_bytes).toBe(204_930_029);
    expect(phaseThreeTotals(big)).toMatchObject({ total: 3_070_000 + 204_930_029, eta: "5m 34s" });
    expect(run([fileProgress({ file_bytes: 0, download_progress: null as unknown as number, remaining_bytes: 29 })]).three.remaining_bytes).toBe(29);
  });

  it("has no speed and no remaining time before any time has passed", () => {
    expect(phaseThreeTotals(fileProgress({ elapsed_time: 0 }))).toMatchObject({ speed: 0, eta: "" });
  });

  it.each([
    [0, ""],
    [Infinity, ""],
    [5, "5s"],
    [120, "2m 0s"],
    [3723, "1h 2m 3s"],
  ])("a duration of %s s reads %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it("lists a repeated error once and counts it every time", () => {
    expect(errorSummary(["a", "b", "a"])).toEqual({ count: 3, text: "a,\nb" });
  });

  it.each([
    ["game.rom", "Arcade"],
    ["disc.iso", "Disk"],
    ["DATA.PAK", "Disk"],
    ["doom.Wad", "Disk"],
    ["bios.bin", "Chip"],
  ])("%s floats as %s", (name, model) => {
    expect(modelForFile(name)).toBe(model);
  });
});

describe("the listed cores", () => {
  const defaults: UpdateFilterOptions = { authorFilters: [], aiNessFilter: 1, categoryFilters: [], otherFilters: ["analogizer"] };
  const update = (id: string, category = "Handheld"): UpdateItem => ({ kind: "update", id, author: id.split(".")[0], category, aiScore: 0 });
  const install = (id: string, aiScore = 0, category = "Console"): UpdateItem => ({ kind: "install", id, author: id.split(".")[0], category, aiScore });

  it.each<{ name: string; item: UpdateItem; filters?: Partial<UpdateFilterOptions>; hidden?: string[]; shown: boolean }>([
    { name: "defaults hide an Analogizer core to install", item: install("a.x_Analogizer"), shown: false },
    { name: "but not one to update", item: update("a.x_Analogizer"), shown: true },
    { name: "an author filter hides both kinds", item: update("a.x"), filters: { authorFilters: ["a"] }, shown: false },
    { name: "a category filter hides both kinds", item: install("a.x"), filters: { categoryFilters: ["Console"] }, shown: false },
    { name: "the update word hides updates only", item: install("a.x"), filters: { otherFilters: ["update"] }, shown: true },
    { name: "the install word hides installs", item: install("a.x"), filters: { otherFilters: ["install"] }, shown: false },
    { name: "an AI level of 100 % shows every install", item: install("a.x", 1), shown: true },
    { name: "0 % hides an install with any score", item: install("a.x", 0.01), filters: { aiNessFilter: 0 }, shown: false },
    { name: "0 % keeps an install without a score", item: install("a.x", 0), filters: { aiNessFilter: 0 }, shown: true },
    { name: "a hidden core is never installable", item: install("a.x"), hidden: ["a.x"], shown: false },
    { name: "an installed core is never hidden by the card", item: update("a.x"), hidden: ["a.x"], shown: true },
  ])("$name", ({ item, filters = {}, hidden = [], shown }) => {
    expect(isItemShown(item, { ...defaults, ...filters }, hidden)).toBe(shown);
  });

  it("runs exactly the shown cores in list order, also when none are shown", () => {
    const items = [update("b.u"), update("a.u"), install("c.i"), install("a.i_Analogizer"), install("d.i")];
    expect(runLists(items, defaults, ["d.i"])).toEqual({ updateList: ["b.u", "a.u"], installList: ["c.i"] });
    expect(runLists(items, { ...defaults, otherFilters: ["update", "install"] }, [])).toEqual({ updateList: [], installList: [] });
  });

  it("ticks and unticks entries and all of them", () => {
    expect(toggleHidden(["a"], "b")).toEqual(["a", "b"]);
    expect(toggleHidden(["a", "b"], "a")).toEqual(["b"]);
    expect(toggleAllHidden([], ["a", "b"])).toEqual(["a", "b"]);
    expect(toggleAllHidden(["a"], ["a", "b"])).toEqual([]);
  });
});
