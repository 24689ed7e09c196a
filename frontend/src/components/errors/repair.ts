// What the error boundary may repair: a card file that a core's release zip
// holds. A path outside the card or a core that cannot be named gives nothing.
import { safeNameParts } from "../../support/safePath";

export type RepairCause =
  | { repairable: true; type: "json_error"; path: string }
  | { repairable: true; type: "missing_platform"; platform_id: string };

// The core to take the files from, or every installed core that lists the platform.
export type RepairPlan = { source: { core: string } | { platform: string }; paths: string[] };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

export function repairableCause(error: unknown): RepairCause | null {
  const cause = isRecord(error) ? error.cause : undefined;
  if (!isRecord(cause) || cause.repairable !== true) return null;
  if (cause.type === "json_error" && typeof cause.path === "string") return cause as RepairCause;
  if (cause.type === "missing_platform" && typeof cause.platform_id === "string") return cause as RepairCause;
  return null;
}

// The components of a card-relative path; null for one that could leave the card.
function cardParts(path: string): string[] | null {
  if (/^([/\\]|[A-Za-z]:)/.test(path)) return null;
  try {
    return safeNameParts(path);
  } catch {
    return null;
  }
}

// A single folder or file name, such as a platform id.
function singleName(name: string): string | null {
  const parts = cardParts(name);
  return parts && parts.length === 1 && parts[0] === name ? name : null;
}

const platformPlan = (platform: string): RepairPlan => ({ source: { platform }, paths: [`platforms/${platform}.json`] });

export function repairPlan(cause: RepairCause): RepairPlan | null {
  if (cause.type === "missing_platform") {
    const platform = singleName(cause.platform_id);
    return platform ? platformPlan(platform) : null;
  }
  const parts = cardParts(cause.path);
  if (!parts) return null;
  const [top, folder] = parts;
  if (top === "Cores" || top === "Presets" || top === "Settings") {
    // The core's folder, and a file inside it.
    if (parts.length < 3 || folder.startsWith(".")) return null;
    return { source: { core: folder }, paths: [cause.path] };
  }
  if (top === "Platforms" && parts.length === 2 && folder.endsWith(".json")) {
    const platform = folder.slice(0, -".json".length);
    return platform ? platformPlan(platform) : null;
  }
  return null;
}

// The zip's own spelling of each wanted path, compared without regard to
// letter case or separator; null names the first path the zip lacks.
export function zipSpelling(wanted: string[], entries: string[]): { paths: string[]; missing: string | null } {
  const key = (path: string) => path.split(/[/\\]/).filter(Boolean).join("/").toLowerCase();
  const byKey = new Map(entries.map((entry) => [key(entry), entry]));
  const paths: string[] = [];
  for (const path of wanted) {
    const entry = byKey.get(key(path));
    if (entry === undefined) return { paths: [], missing: path };
    paths.push(entry);
  }
  return { paths, missing: null };
}
