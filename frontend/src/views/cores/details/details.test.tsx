import { describe, expect, it } from "vitest";
import { downloadBars, downloadCounts, latestRelease, versionTag } from "./downloads";
import { firmwareTooLow, sponsorValues } from "./rules";

const zip = (count: number, name = "core.zip") => ({ name, download_count: count });
const release = (tag: string, published: string, counts: number[], flags: { draft?: boolean; prerelease?: boolean } = {}) => ({
  tag_name: tag,
  published_at: published,
  draft: flags.draft ?? false,
  prerelease: flags.prerelease ?? false,
  // A source archive that is not a zip never counts, however often it was fetched.
  assets: [...counts.map((count, i) => zip(count, `core-${i}.zip`)), { name: "source.tar.gz", download_count: 9999 }],
});

describe("the latest release and the download counts", () => {
  const draft = release("v3", "2024-03-01T00:00:00Z", [7], { draft: true });
  const draftPre = release("v3-rc", "2024-03-01T00:00:00Z", [8], { draft: true, prerelease: true });
  const pre = release("v2-rc", "2024-02-15T00:00:00Z", [30, 5], { prerelease: true });
  const plain = release("v2", "2024-02-01T00:00:00Z", [100, 20]);
  const old = release("v1", "2024-01-01T00:00:00Z", []);

  it.each([
    ["a draft is passed over", [draft, plain, old], "someone", "", "v2"],
    ["a draft that is a prerelease counts", [draftPre, plain], "someone", "", "v3-rc"],
    ["an owner with the prefix counts prereleases only", [plain, pre], "pre-owner", "pre-", "v2-rc"],
    ["an owner without the prefix takes the first", [pre, plain], "other", "pre-", "v2-rc"],
    ["an empty prefix limits nobody", [plain, pre], "pre-owner", "", "v2"],
    ["a prefix owner without prereleases has none", [plain, old], "pre-owner", "pre-", undefined],
  ])("%s", (_, releases, owner, prefix, tag) => {
    expect(latestRelease(releases, owner, prefix)?.tag_name).toBe(tag);
  });

  it("counts the most downloaded zip of the latest release and of every release for the total", () => {
    expect(downloadCounts([draft, plain, pre, old], "someone", "")).toEqual({ latest: 100, total: 7 + 100 + 30 + 0 });
    expect(downloadCounts([plain, old], "pre-x", "pre-")).toEqual({ latest: 0, total: 100 });
    expect(downloadCounts([], "someone", "")).toBeNull();
  });
});

describe("the version in the latest release's label", () => {
  it.each([
    ["2.1", "2.1"],
    ["v2", "2"],
    ["V1.0.3", "1.0.3"],
    ["vanilla-2", "vanilla-2"],
    ["", ""],
    [undefined, ""],
  ])("%j is written after the label's own v as %j", (version, tag) => {
    expect(versionTag(version)).toBe(tag);
  });
});

describe("the download chart's bars", () => {
  const now = Date.parse("2024-01-31T00:00:00Z");

  it("places each release by its age, as wide as it stayed the latest and as high as the root of its daily downloads", () => {
    const bars = downloadBars(
      [
        release("v3", "2024-01-21T00:00:00Z", [100]),
        release("v2", "2024-01-11T00:00:00Z", [50]),
        release("v1", "2023-12-02T00:00:00Z", [40]),
      ],
      now,
    );
    const round = (n: number) => Math.round(n * 1000) / 1000;
    expect(bars.map(({ tag, x, width, daysAsLatest }) => ({ tag, x: round(x), width: round(width), daysAsLatest }))).toEqual([
      { tag: "v3", x: 125, width: 25, daysAsLatest: 10 },
      { tag: "v2", x: 100, width: 25, daysAsLatest: 10 },
      { tag: "v1", x: 0, width: 100, daysAsLatest: 40 },
    ]);
    // 10, 5 and 1 downloads a day on a square-root scale up to 18 pixels.
    const heights = bars.map((bar) => bar.height);
    expect(heights[0]).toBeCloseTo(18);
    expect(heights[1]).toBeCloseTo(18 * Math.sqrt(0.5));
    expect(heights[2]).toBeCloseTo(18 * Math.sqrt(0.1));
  });

  it("keeps a release replaced within hours two pixels wide, and draws no chart for one release", () => {
    const bars = downloadBars([release("b", "2024-01-30T22:00:00Z", [5]), release("a", "2024-01-30T21:00:00Z", [5]), release("o", "2024-01-01T00:00:00Z", [0])], now);
    expect(bars[1].width).toBe(2);
    expect(bars.every((bar) => Number.isFinite(bar.height))).toBe(true);
    expect(bars[2].height).toBe(0);
    expect(downloadBars([release("only", "2024-01-01T00:00:00Z", [3])], now)).toEqual([]);
  });
});

describe("the firmware a core needs", () => {
  it.each([
    ["1.9", "2.0", false],
    ["1.2", "1.1", true],
    ["1.1", "1.1", false],
    ["2.0", "1.9", true],
    ["1.10", "1.9", true],
    ["1.1", "1.1-beta-3", false],
    ["2", "2.1", false],
    [undefined, "1.0", false],
  ])("a core needing %s on firmware %s warns: %s", (required, firmware, warns) => {
    expect(firmwareTooLow(required, firmware)).toBe(warns);
  });
});

describe("sponsor addresses", () => {
  it("takes every text and every text of a list, in order", () => {
    expect(sponsorValues({ github: ["https://a.example/x", "https://b.example/y"], custom: "https://c.example", empty: null, n: 3 })).toEqual([
      "https://a.example/x",
      "https://b.example/y",
      "https://c.example",
    ]);
    expect(sponsorValues(["https://a.example"])).toEqual([]);
  });
});
