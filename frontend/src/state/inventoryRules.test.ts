import { describe, expect, it } from "vitest";
import {
  aiScore,
  compareByCoreName,
  coresWithUpdates,
  indexCores,
  replacementCoreId,
  sortByReleaseDate,
  splitCoreId,
  updateAvailableVersion,
  withReleasesOnly,
  type InventoryCore,
} from "./inventoryRules";

const core = (id: string, version?: string, extra: { previous?: string[]; date?: string } = {}): InventoryCore => ({
  id,
  releases: [
    {
      download_url: `http://dl.test/${id}.zip`,
      core: { metadata: { version, date_release: extra.date, platform_ids: ["gb"] } },
      updaters: extra.previous ? { previous: extra.previous } : null,
    },
  ],
});

describe("an update is available", () => {
  it.each<[string, string | undefined, string | undefined, string | null]>([
    ["newer inventory version", "2.1", "2.0", "2.1"],
    ["the same version", "2.0", "2.0", null],
    ["inventory version containing the installed one", "2.0-rc", "2.0", null],
    ["1.2.0-beta against 1.2.0", "1.2.0-beta", "1.2.0", null],
    ["a prefix before the installed version", "v2.0", "2.0", null],
    ["a longer number after it", "2.0.1", "2.0", "2.0.1"],
    ["a longer number before it", "12.0", "2.0", "12.0"],
    ["installed version containing the inventory one", "2.0", "2.0-rc", "2.0"],
    ["an older inventory version still differs", "1.0", "1.1", "1.0"],
    ["no installed version", "1.0", undefined, "1.0"],
    ["no inventory version", undefined, "1.0", null],
  ])("%s", (_, latest, installed, expected) => {
    expect(updateAvailableVersion(core("a.b", latest), installed)).toBe(expected);
  });

  it("is none for a core missing from the inventory", () => {
    expect(updateAvailableVersion(undefined, "1.0")).toBeNull();
  });

  it("the Updates list has no substring test: 2.0-rc against 2.0 is listed", () => {
    const byId = indexCores([core("a.rc", "2.0-rc"), core("a.same", "1.0"), core("a.new", "2.0.1")]);
    const installed = [
      { coreName: "a.rc", installedVersion: "2.0" },
      { coreName: "a.same", installedVersion: "1.0" },
      { coreName: "a.new", installedVersion: "2.0" },
      { coreName: "a.gone", installedVersion: "1.0" },
    ];
    expect(coresWithUpdates(installed, byId)).toEqual([
      { coreName: "a.rc", installedVersion: "2.0", latestVersion: "2.0-rc" },
      { coreName: "a.new", installedVersion: "2.0", latestVersion: "2.0.1" },
    ]);
  });
});

describe("a replacement core", () => {
  const cores = [core("x.one", "1"), core("y.new", "1", { previous: ["old.core"] }), core("z.newer", "1", { previous: ["old.core", "x.one"] })];
  it.each<[string, string | null]>([
    ["old.core", "y.new"],
    ["x.one", "z.newer"],
    ["y.new", null],
  ])("for %s is %s", (id, expected) => {
    expect(replacementCoreId(cores, id)).toBe(expected);
  });
});

describe("inventory lists", () => {
  it("drops cores without releases", () => {
    const cores = [core("a.b", "1"), { id: "c.d", releases: [] }];
    expect(withReleasesOnly(cores).map((c) => c.id)).toEqual(["a.b"]);
  });

  it.each([
    ["a.b", { author: "a", name: "b" }],
    ["a.b.c", { author: "a", name: "b.c" }],
    ["nodot", { author: "", name: "nodot" }],
  ])("splits %s at the first dot", (id, parts) => {
    expect(splitCoreId(id)).toEqual(parts);
  });

  it("orders by core name before author", () => {
    expect(["a.zeta", "b.alpha", "a.alpha"].sort(compareByCoreName)).toEqual(["a.alpha", "b.alpha", "a.zeta"]);
  });

  it("orders by release date, newest first, undated last in their order", () => {
    const items = [
      { id: "undated1" },
      { id: "old", date: "2022-01-01" },
      { id: "undated2" },
      { id: "new", date: "2024-05-01" },
    ];
    expect(sortByReleaseDate(items, (item) => item.date).map((item) => item.id)).toEqual(["new", "old", "undated1", "undated2"]);
  });

  it("reads an AI score, 0 without an entry", () => {
    const report = { "a.b": { overall_score: 0.4, results: {} } };
    expect(aiScore(report, "a.b")).toBe(0.4);
    expect(aiScore(report, "c.d")).toBe(0);
    expect(aiScore(null, "a.b")).toBe(0);
  });
});
