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
// `faults` says, one line each, which entries were left out or lost a field, and why.
export type Inventory = { cores: { data: InventoryCore[] }; platforms: { data: InventoryPlatform[] }; faults: string[] };

// A core id is the author, a "." and the core name.
export function splitCoreId(id: string): { author: string; name: string } {
  const dot = id.indexOf(".");
  return dot < 0 ? { author: "", name: id } : { author: id.slice(0, dot), name: id.slice(dot + 1) };
}

export const authorOf = (id: string) => splitCoreId(id).author;

// How the interface's language orders two names (textOrder of i18n/formats).
export type TextOrder = (a: string, b: string) => number;

// The core name decides before the author: b.alpha comes before a.zeta.
export function byCoreName(order: TextOrder): TextOrder {
  const key = (id: string) => {
    const { author, name } = splitCoreId(id);
    return `${name}.${author}`;
  };
  return (a, b) => order(key(a), key(b));
}

export const latestVersion = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.version;
export const latestReleaseDate = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.date_release;
export const mainPlatformId = (core: InventoryCore | undefined) => core?.releases[0]?.core?.metadata?.platform_ids?.[0];

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// Why an inventory entry cannot be used, or null when it can: it must be an
// object with a non-empty text `id` and, when it has `releases`, a list of
// objects that each name a text `download_url`. The native run judges its
// entries by the same rules and words (src/features/core_updates/inventory.cpp).
export function inventoryEntryProblem(entry: unknown): string | null {
  if (!isRecord(entry)) return "it is not an object";
  if (typeof entry.id !== "string") return "it has no text `id`";
  if (entry.id === "") return "its `id` is empty";
  if (!("releases" in entry)) return null;
  if (!Array.isArray(entry.releases)) return "its `releases` is not a list";
  const unnamed = entry.releases.findIndex((release) => !isRecord(release) || typeof release.download_url !== "string");
  return unnamed < 0 ? null : `its release ${unnamed + 1} has no text \`download_url\``;
}

// The fields the views read beyond those that make an entry usable: one of
// the wrong kind is dropped (as if absent) and said, so that no view meets it.
function cleanCore(core: Record<string, unknown>, notes: string[]): InventoryCore {
  const drop = (record: Record<string, unknown>, key: string, what: string, fits: (value: unknown) => boolean) => {
    if (!(key in record) || record[key] === undefined || fits(record[key])) return record;
    notes.push(`${what} is not of its kind and is left out`);
    const { [key]: _dropped, ...rest } = record;
    return rest;
  };
  const isText = (value: unknown) => typeof value === "string";
  const isTextList = (value: unknown) => Array.isArray(value) && value.every(isText);
  let out: Record<string, unknown> = drop(core, "repository", "its `repository`", isRecord);
  if (isRecord(out.repository)) {
    let repository = out.repository;
    for (const key of ["platform", "owner", "name"]) repository = drop(repository, key, `its \`repository.${key}\``, isText);
    out = { ...out, repository };
  }
  const releases = ((out.releases as unknown[] | undefined) ?? []).map((entry, index) => {
    const place = `its release ${index + 1}'s`;
    let release = drop(entry as Record<string, unknown>, "core", `${place} \`core\``, isRecord);
    if (isRecord(release.core)) {
      let releaseCore = drop(release.core, "metadata", `${place} \`core.metadata\``, isRecord);
      if (isRecord(releaseCore.metadata)) {
        let metadata = releaseCore.metadata;
        for (const key of ["version", "date_release"]) metadata = drop(metadata, key, `${place} \`core.metadata.${key}\``, isText);
        metadata = drop(metadata, "platform_ids", `${place} \`core.metadata.platform_ids\``, isTextList);
        releaseCore = { ...releaseCore, metadata };
      }
      release = { ...release, core: releaseCore };
    }
    release = drop(release, "updaters", `${place} \`updaters\``, (value) => value === null || isRecord(value));
    if (isRecord(release.updaters)) {
      release = { ...release, updaters: drop(release.updaters, "previous", `${place} \`updaters.previous\``, (value) => value === null || isTextList(value)) };
    }
    return release;
  });
  return { ...out, releases } as InventoryCore;
}

// The usable cores of the inventory's `data`, the first of each id, in
// order; what was left out or cleaned is said in `faults`.
export function judgeInventoryCores(data: readonly unknown[]): { cores: InventoryCore[]; faults: string[] } {
  const cores: InventoryCore[] = [];
  const faults: string[] = [];
  const firstEntry = new Map<string, number>();
  data.forEach((entry, index) => {
    const number = index + 1;
    const id = isRecord(entry) && typeof entry.id === "string" && entry.id !== "" ? entry.id : null;
    const place = id === null ? `entry ${number}` : `entry ${number} (${id})`;
    const problem = inventoryEntryProblem(entry);
    if (problem !== null) return void faults.push(`${place}: ${problem}`);
    const earlier = firstEntry.get(id as string);
    if (earlier !== undefined) return void faults.push(`${place}: the same id as entry ${earlier}`);
    firstEntry.set(id as string, number);
    const notes: string[] = [];
    cores.push(cleanCore(entry as Record<string, unknown>, notes));
    for (const note of notes) faults.push(`${place}: ${note}`);
  });
  return { cores, faults };
}

// The platforms with a text id, the first of each; a category that is not text is dropped.
export function judgeInventoryPlatforms(data: readonly unknown[]): { platforms: InventoryPlatform[]; faults: string[] } {
  const platforms: InventoryPlatform[] = [];
  const faults: string[] = [];
  const seen = new Set<string>();
  data.forEach((entry, index) => {
    const place = `platform entry ${index + 1}`;
    if (!isRecord(entry) || typeof entry.id !== "string" || entry.id === "") return void faults.push(`${place}: it has no text \`id\``);
    if (seen.has(entry.id)) return void faults.push(`${place} (${entry.id}): the same id as an earlier entry`);
    seen.add(entry.id);
    if (entry.category === undefined || typeof entry.category === "string") return void platforms.push(entry as InventoryPlatform);
    faults.push(`${place} (${entry.id}): its \`category\` is not of its kind and is left out`);
    const { category: _dropped, ...rest } = entry;
    platforms.push(rest as InventoryPlatform);
  });
  return { platforms, faults };
}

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

// Each core that a newer one replaces, to the first core of the inventory that names it.
export function replacementCoreIds(cores: readonly InventoryCore[]): Map<string, string> {
  const replacing = new Map<string, string>();
  for (const core of cores) {
    for (const previous of core.releases[0]?.updaters?.previous ?? []) {
      if (!replacing.has(previous)) replacing.set(previous, core.id);
    }
  }
  return replacing;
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

export function distinctSorted(values: string[], order: TextOrder): string[] {
  return [...new Set([...values].sort(order))];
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
