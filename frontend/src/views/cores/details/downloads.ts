// Download counts of a core's releases and the bars of the small chart that
// shows how each release did while it was the latest.
import { scaleLinear, scaleSqrt } from "d3-scale";
import type { GithubRelease } from "../../../state/githubReleases";

export const CHART_WIDTH = 150;
export const CHART_HEIGHT = 20;
const BAR_MAX_HEIGHT = 18;
const DAY_MS = 86_400_000;

type Release = Pick<GithubRelease, "tag_name" | "published_at" | "draft" | "prerelease" | "assets">;

// The count of the release's most downloaded zip: the core itself.
export function coreZipDownloads(release: Release): number {
  let most = 0;
  for (const asset of release.assets ?? []) {
    if (asset.name.endsWith(".zip")) most = Math.max(most, asset.download_count);
  }
  return most;
}

// Owners whose name starts with the prefix publish their cores as prereleases
// only; an empty prefix names nobody.
export function latestRelease<T extends Release>(releases: readonly T[], owner: string, prereleasePrefix: string): T | undefined {
  const prereleasesOnly = prereleasePrefix !== "" && owner.startsWith(prereleasePrefix);
  return releases.find((release) => (prereleasesOnly ? release.prerelease : !release.draft || release.prerelease));
}

// The version as the label's "v{tag}" wants it: a version that already starts
// with "v" ("v2.1") loses it, so the label reads one "v".
export const versionTag = (version: string | undefined) => (version ?? "").replace(/^[vV](?=\d)/, "");

export type DownloadCounts = { latest: number; total: number };

export function downloadCounts(releases: readonly Release[], owner: string, prereleasePrefix: string): DownloadCounts | null {
  if (releases.length === 0) return null;
  const latest = latestRelease(releases, owner, prereleasePrefix);
  const total = releases.reduce((sum, release) => sum + coreZipDownloads(release), 0);
  return { latest: latest ? coreZipDownloads(latest) : 0, total };
}

export type Bar = { tag: string; count: number; daysAsLatest: number; x: number; width: number; height: number };

// One bar per release, newest first: placed by how long ago it came out, as
// wide as it stayed the latest, as high as its downloads per day (square root).
export function downloadBars(releases: readonly Release[], now: number): Bar[] {
  if (releases.length < 2) return [];
  const published = releases.map((release) => Date.parse(release.published_at));
  const rows = releases.map((release, i) => {
    const daysAsLatest = ((i === 0 ? now : published[i - 1]) - published[i]) / DAY_MS;
    const count = coreZipDownloads(release);
    // A release replaced within the day counts as a day, so the rate stays finite.
    return { tag: release.tag_name, count, daysAsLatest, daysAgo: (now - published[i]) / DAY_MS, perDay: count / Math.max(daysAsLatest, 1) };
  });
  const maxDaysAgo = Math.max(...rows.map((row) => row.daysAgo));
  const maxPerDay = Math.max(...rows.map((row) => row.perDay));
  const x = scaleLinear().domain([0, maxDaysAgo || 1]).range([CHART_WIDTH, 0]);
  const height = scaleSqrt().domain([0, maxPerDay || 1]).range([0, BAR_MAX_HEIGHT]);
  return rows.map((row) => ({
    tag: row.tag,
    count: row.count,
    daysAsLatest: row.daysAsLatest,
    x: x(row.daysAgo),
    width: Math.max(2, CHART_WIDTH - x(row.daysAsLatest)),
    height: height(row.perDay),
  }));
}
