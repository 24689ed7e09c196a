import { describe, expect, it } from "vitest";
// The same table the native run's reader is tested against.
import entryTable from "../../../tests/features/core_updates/inventory_entries.json";
import { textOrder } from "../i18n/formats";
import {
  aiScore,
  byCoreName,
  coresWithUpdates,
  indexCores,
  judgeInventoryCores,
  judgeInventoryPlatforms,
  replacementCoreIds,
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
    expect(replacementCoreIds(cores).get(id) ?? null).toBe(expected);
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
    expect(["a.zeta", "b.alpha", "a.alpha"].sort(byCoreName(textOrder("en")))).toEqual(["a.alpha", "b.alpha", "a.zeta"]);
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

describe("judging the inventory's entries", () => {
  it("leaves out the entries the native run leaves out, with the same reasons", () => {
    const rows = entryTable.entries as { entry: unknown; left_out: string | null }[];
    const { cores, faults } = judgeInventoryCores(rows.map((row) => row.entry));
    expect(cores.map((kept) => kept.id)).toEqual(rows.filter((row) => row.left_out === null).map((row) => (row.entry as { id: string }).id));
    expect(faults).toEqual(rows.flatMap((row) => (row.left_out === null ? [] : [row.left_out])));
    expect(cores[0].releases[0].download_url).toBe("https://x/one.zip");
  });

  it("keeps an entry whose other fields are of the wrong kind, without them, and says so", () => {
    const { cores, faults } = judgeInventoryCores([
      {
        id: "a.b",
        repository: { platform: "github", owner: 7, name: "b" },
        releases: [
          {
            download_url: "u",
            core: { metadata: { version: 2, date_release: "2024-01-01", platform_ids: "gb" } },
            updaters: { previous: "a.old" },
          },
        ],
      },
      { id: "c.d", repository: "github", releases: [{ download_url: "u", core: null, updaters: null }] },
    ]);
    expect(cores).toEqual([
      {
        id: "a.b",
        repository: { platform: "github", name: "b" },
        releases: [{ download_url: "u", core: { metadata: { date_release: "2024-01-01" } }, updaters: {} }],
      },
      { id: "c.d", releases: [{ download_url: "u", updaters: null }] },
    ]);
    expect(faults).toEqual([
      "entry 1 (a.b): its `repository.owner` is not of its kind and is left out",
      "entry 1 (a.b): its release 1's `core.metadata.version` is not of its kind and is left out",
      "entry 1 (a.b): its release 1's `core.metadata.platform_ids` is not of its kind and is left out",
      "entry 1 (a.b): its release 1's `updaters.previous` is not of its kind and is left out",
      "entry 2 (c.d): its `repository` is not of its kind and is left out",
      "entry 2 (c.d): its release 1's `core` is not of its kind and is left out",
    ]);
    // What the views ask of the cleaned entries reads as absent, and throws nowhere.
    expect(updateAvailableVersion(cores[0], "1.0")).toBeNull();
    expect(replacementCoreIds(cores).get("a.old")).toBeUndefined();
  });

  it("keeps the platforms with a text id, the first of each, and drops a category of the wrong kind", () => {
    expect(
      judgeInventoryPlatforms([{ id: "gb", category: "Handheld" }, { category: "x" }, { id: "gb", category: "Other" }, { id: "nes", category: 3 }, "snes"]),
    ).toEqual({
      platforms: [{ id: "gb", category: "Handheld" }, { id: "nes" }],
      faults: [
        "platform entry 2: it has no text `id`",
        "platform entry 3 (gb): the same id as an earlier entry",
        "platform entry 4 (nes): its `category` is not of its kind and is left out",
        "platform entry 5: it has no text `id`",
      ],
    });
  });
});
