// The Palettes view's rules, apart from React and the card.
import { samePaletteFile } from "../../formats/palette";
import { normalisedPath, pathSegments, safeNameParts } from "../../support/safePath";

const PACK_PREFIX = "Assets/gb/common/Palettes/";

export type DownloadablePalette = { name: string; paletteData: Uint8Array; path: string };

type Release = { assets?: { name?: unknown; browser_download_url?: unknown }[] };

export function firstZipAsset(release: Release): string | null {
  const asset = release.assets?.find((candidate) => typeof candidate.name === "string" && candidate.name.endsWith(".zip"));
  return typeof asset?.browser_download_url === "string" ? asset.browser_download_url : null;
}

// The collection's palettes from its zip entries: files whose name ends in
// ".pal" and does not begin with "."; an entry name that would leave the
// palettes folder is skipped.
export function downloadablePalettes(entries: Record<string, Uint8Array>): DownloadablePalette[] {
  const palettes: DownloadablePalette[] = [];
  for (const [entry, paletteData] of Object.entries(entries)) {
    if (entry.endsWith("/")) continue;
    const fileName = pathSegments(entry).at(-1) ?? "";
    if (!fileName.endsWith(".pal") || fileName.startsWith(".")) continue;
    let path: string;
    try {
      path = safeNameParts(entry.replace(PACK_PREFIX, "")).join("/");
    } catch {
      continue;
    }
    palettes.push({ name: fileName.replace(".pal", ""), paletteData, path });
  }
  return palettes.sort((a, b) => a.path.localeCompare(b.path));
}

const withoutSeparators = (path: string) => path.replace(/[/\\]/g, "");

export function isInstalled(packPath: string, cardPaths: readonly string[]): boolean {
  const wanted = withoutSeparators(packPath);
  return cardPaths.some((path) => withoutSeparators(path) === wanted);
}

export type PaletteGroup = { title: string; palettes: DownloadablePalette[] };

// Grouped by the first folder of their path; one at the top of the
// collection is a group of its own, titled with its file name.
export function groupDownloadable(palettes: readonly DownloadablePalette[]): PaletteGroup[] {
  const groups = new Map<string, DownloadablePalette[]>();
  for (const palette of palettes) {
    const title = palette.path.split("/")[0];
    groups.set(title, [...(groups.get(title) ?? []), palette]);
  }
  return [...groups].map(([title, members]) => ({ title, palettes: members }));
}

// The short form the native conversion writes beside a palette.
export function gbpPath(palettePath: string): string {
  return /\.pal$/i.test(palettePath) ? palettePath.replace(/\.pal$/i, ".gbp") : `${palettePath}.gbp`;
}

// A palette path below the palettes folder, from a name from outside.
export function palettePathFromName(name: string): string {
  const path = `/${safeNameParts(name).join("/")}`;
  return /\.pal$/i.test(path) ? path : `${path}.pal`;
}

export type RenamePlan = { kind: "none" } | { kind: "refused"; other: string } | { kind: "move"; to: string; caseOnly: boolean };

// What a rename to the field's text does. The card ignores case, so a new
// name that differs only in case needs a detour, and one that names another
// palette is refused rather than replacing it.
export function planRename(from: string, fieldText: string, existing: readonly string[]): RenamePlan {
  const to = palettePathFromName(`${fieldText}.pal`);
  if (normalisedPath(from) === normalisedPath(to)) return { kind: "none" };
  const caseOnly = samePaletteFile(from, to);
  const other = existing.find((path) => !samePaletteFile(path, from) && samePaletteFile(path, to));
  if (other) return { kind: "refused", other };
  return { kind: "move", to, caseOnly };
}
