// The rules the views apply to the inventory and the installed cores. Pure:
// no React, no store, so every view (and its tests) reads them the same way.
export type InventoryRelease = {
  download_url: string;
  core?: { metadata?: { version?: string; date_release?: string; platform_ids?: string[] } };
  updaters?: { previous?: string[] | null } | null;
};
export type InventoryCore = {
  id: string;
  repository?: { platform?: string; owner?: string; name?: string; funding?: unknown };
  releases: InventoryRelease[];
};
export type InventoryPlatform = { id: string; category?: string };
export type Inventory = { cores: { data: InventoryCore[] }; platforms: { data: InventoryPlatform[] } };

// A core id is the author, a "." and the core name.
export function splitCoreId(id: string): { author: string; name: string } {
  const dot = id.indexOf(".");
  return dot < 0 ? { author: "", name: id } : { author: id.slice(0, dot), name: id.slice(dot + 1) };
}

export const authorOf = (id: string) => splitCoreId(id).author;

const collator = new Intl.Collator();
export const compareText = (a: string, b: string) => collator.compare(a, b);

// The core name decides before the author: b.alpha comes before a.zeta.
export function compareByCoreName(a: string, b: string): number {
  const key = (id: string) => {
    const { author, name } = splitCoreId(id);
    return `${name}.${author}`;
  };
  return compareText(key(a), key(b));
}

export const latestVersion = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.version;
export const latestReleaseDate = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.date_release;
export const mainPlatformId = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.platform_ids?.[0];

// Cores without a release are of no use to any view.
export function withReleasesOnly(cores: InventoryCore[]): InventoryCore[] {
  return cores.filter((core) => Array.isArray(core.releases) && core.releases.length > 0);
}

export function indexCores(cores: InventoryCore[]): Map<string, InventoryCore> {
  const byId = new Map<string, InventoryCore>();
  for (const core of cores) if (!byId.has(core.id)) byId.set(core.id, core);
  return byId;
}

// Whether `version` stands in `text` as a whole version, not as the start of
// a longer number: "2.0" is in "2.0-rc" and "v2.0", not in "2.0.1" or "12.0".
function containsWholeVersion(text: string, version: string): boolean {
  if (version === "") return false;
  const partOfNumber = (char: string | undefined) => char !== undefined && /[0-9.]/.test(char);
  for (let at = text.indexOf(version); at >= 0; at = text.indexOf(version, at + 1)) {
    if (!partOfNumber(text[at - 1]) && !partOfNumber(text[at + version.length])) return true;
  }
  return false;
}

// The version an installed core can be updated to, or null. An inventory
// version that holds the installed one with a suffix (1.2.0-beta against
// 1.2.0) is no update; a longer number (2.0.1 against 2.0) is.
export function updateAvailableVersion(inventoryCore: InventoryCore | undefined, installedVersion: string | undefined): string | null {
  const latest = latestVersion(inventoryCore);
  if (!latest) return null;
  if (latest === installedVersion) return null;
  if (installedVersion !== undefined && containsWholeVersion(latest, installedVersion)) return null;
  return latest;
}

// The first inventory core, in inventory order, that says it replaces this one.
export function replacementCoreId(cores: InventoryCore[], coreId: string): string | null {
  const replacing = cores.find((core) => core.releases[0]?.updaters?.previous?.includes(coreId));
  return replacing?.id ?? null;
}

export type CoreWithUpdate = { coreName: string; installedVersion: string | undefined; latestVersion: string };

// Every installed core whose inventory version differs from its own (no substring test here).
export function coresWithUpdates(installed: { coreName: string; installedVersion: string | undefined }[], byId: Map<string, InventoryCore>): CoreWithUpdate[] {
  const out: CoreWithUpdate[] = [];
  for (const { coreName, installedVersion } of installed) {
    const latest = latestVersion(byId.get(coreName));
    if (latest && latest !== installedVersion) out.push({ coreName, installedVersion, latestVersion: latest });
  }
  return out;
}

export function distinctSorted(values: string[]): string[] {
  return [...new Set([...values].sort(compareText))];
}

// Newest release first; ids without a date go last, keeping their order.
export function sortByReleaseDate<T>(items: T[], dateOf: (item: T) => string | undefined): T[] {
  const time = (item: T) => {
    const date = dateOf(item);
    const ms = date ? Date.parse(date) : Number.NaN;
    return Number.isNaN(ms) ? null : ms;
  };
  return items
    .map((item, index) => ({ item, index, at: time(item) }))
    .sort((a, b) => {
      if (a.at === null || b.at === null) return a.at === b.at ? a.index - b.index : a.at === null ? 1 : -1;
      return b.at - a.at || a.index - b.index;
    })
    .map(({ item }) => item);
}

export const platformImageUrl = (host: string, platformId: string | undefined) =>
  platformId ? `${host}/analogue-pocket/assets/images/platforms/${encodeURIComponent(platformId)}.png` : null;

export const authorImageUrl = (host: string, coreId: string) =>
  `${host}/analogue-pocket/assets/images/authors/${encodeURIComponent(coreId)}.png`;

// The AI report: per core id an overall score from 0 to 1.
export type AICheck = { name: string; score: "GuaranteeHuman" | { SuspectedAi: number }; output: string[] };
export type AIReportEntry = { overall_score: number; results: Record<string, AICheck[]> };
export type AIReport = Record<string, AIReportEntry>;

export function aiScore(report: AIReport | null, coreId: string): number {
  const entry = report && Object.hasOwn(report, coreId) ? report[coreId] : undefined;
  const score = entry?.overall_score;
  return typeof score === "number" && Number.isFinite(score) ? Math.min(1, Math.max(0, score)) : 0;
}
