import { describe, expect, it } from "vitest";
import { textOrder } from "../../i18n/formats";
import type { InventoryCore } from "../../state/inventoryRules";
import { aiBadgeOpacity, availableCores, filterInstalled, installedPasses, sortInstalled, type InstalledRecord, type Loaded } from "./coresLogic";

const core = (id: string, date?: string): InventoryCore => ({
  id,
  releases: [{ download_url: `http://dl.test/${id}.zip`, core: { metadata: { version: "1", date_release: date } } }],
});

describe("the Cores view's lists", () => {
  const inventory = [core("b.alpha", "2023-01-01"), core("a.zeta", "2024-01-01"), core("c.mid", "2022-06-01"), core("d.new", "2025-01-01")];
  const byId = new Map(inventory.map((item) => [item.id, item]));

  it.each<["name" | "last_update", string[]]>([
    ["name", ["b.alpha", "x.local", "c.mid", "a.zeta"]],
    ["last_update", ["a.zeta", "b.alpha", "c.mid", "x.local"]],
  ])("installed cores by %s", (sort, expected) => {
    expect(sortInstalled(["a.zeta", "x.local", "b.alpha", "c.mid"], sort, byId, textOrder("en"))).toEqual(expected);
  });

  it("installed cores by last update without an inventory keep their order", () => {
    expect(sortInstalled(["a.zeta", "b.alpha"], "last_update", null, textOrder("en"))).toEqual(["a.zeta", "b.alpha"]);
  });

  it.each<["name" | "last_update", string[]]>([
    ["name", ["b.alpha", "d.new"]],
    ["last_update", ["d.new", "b.alpha"]],
  ])("available cores leave out the installed ones, by %s", (sort, expected) => {
    expect(availableCores(inventory, ["a.zeta", "c.mid"], sort, textOrder("en")).map((item) => item.id)).toEqual(expected);
  });

  it.each<[string, boolean, string | undefined, string | null, boolean]>([
    ["All", false, undefined, null, true],
    ["Console", false, "Console", null, true],
    ["Console", false, "Handheld", null, false],
    ["Console", false, undefined, null, false],
    ["All", true, "Console", null, false],
    ["All", true, "Console", "1.1", true],
  ])("category %s, updatable %s: a %s core with update %s passes: %s", (category, onlyUpdatable, platformCategory, update, passes) => {
    expect(installedPasses({ category, onlyUpdatable }, platformCategory, update)).toBe(passes);
  });

  describe("the installed list's search", () => {
    const record = (shortname: string, category: string, update: string | null = null): Loaded<InstalledRecord> => ({
      state: "hasData",
      data: { fields: [shortname, "someone", "Maker", "Some Console", category, "1990"], category, update },
    });
    const records = new Map<string, Loaded<InstalledRecord>>([
      ["a.GB", record("Game Boy", "Handheld", "1.1")],
      ["a.NES", record("NES", "Console")],
      ["a.Loading", { state: "loading" }],
      ["a.Broken", { state: "hasError", error: new Error("no core.json") }],
    ]);
    const ids = ["a.GB", "a.NES", "a.Loading", "a.Broken"];

    // Cores not read yet, or failed, stay: their items show the loading or the failure.
    it.each<[string, string, boolean, string[]]>([
      ["", "All", false, ["a.GB", "a.NES", "a.Loading", "a.Broken"]],
      ["game boy", "All", false, ["a.GB", "a.Loading", "a.Broken"]],
      ["gameboi", "All", false, ["a.Loading", "a.Broken"]],
      ["", "Console", false, ["a.NES", "a.Loading", "a.Broken"]],
      ["", "All", true, ["a.GB", "a.Loading", "a.Broken"]],
      ["nes", "Handheld", false, ["a.Loading", "a.Broken"]],
    ])("query %j, category %s, updatable %s", (query, category, onlyUpdatable, expected) => {
      expect(filterInstalled(ids, (id) => records.get(id), query, { category, onlyUpdatable })).toEqual(expected);
    });
  });
});

describe("the AI badge", () => {
  it.each([
    [0.01, 0.604],
    [0.3, 0.72],
    [1, 1],
    [1.5, 1],
  ])("is readable at any score: %s gives the opacity %s", (score, opacity) => {
    expect(aiBadgeOpacity(score)).toBeCloseTo(opacity);
  });
});
