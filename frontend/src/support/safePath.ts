// The one way a name from outside (a palette code, a zip entry, a rename
// field, a game title) becomes part of a path: it may name sub-folders, but
// never climbs out of the folder it is joined under.

export type UnsafeNameReason = "empty" | "parent" | "control";

export class UnsafeNameError extends Error {
  constructor(
    readonly reason: UnsafeNameReason,
    readonly unsafeName: string,
  ) {
    super(
      reason === "empty"
        ? "The name is empty"
        : reason === "parent"
          ? `The name "${unsafeName}" may not contain ".."`
          : "The name may not contain control characters",
    );
    this.name = "UnsafeNameError";
  }
}

// oxlint-disable no-control-regex -- control characters are what these find
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const CONTROL_ALL = /[\u0000-\u001f\u007f-\u009f]/g;
// oxlint-enable no-control-regex

// Splits at both separators and drops empty segments: the card accepts "/"
// and "\" alike, and listings made on Windows use the latter.
export function pathSegments(path: string): string[] {
  return path.split(/[\\/]/).filter((segment) => segment !== "");
}

export function safeNameParts(name: string): string[] {
  if (CONTROL.test(name)) throw new UnsafeNameError("control", name);
  const parts = pathSegments(name).filter((part) => part !== ".");
  if (parts.includes("..")) throw new UnsafeNameError("parent", name);
  if (parts.length === 0) throw new UnsafeNameError("empty", name);
  return parts;
}

// `folder` is ours (the card root, a palettes folder, a picked folder) and is
// kept as it is; only `name` is checked.
export function joinUnder(folder: string, name: string): string {
  const joined = safeNameParts(name).join("/");
  if (folder === "") return joined;
  return `${folder.replace(/[\\/]+$/, "")}/${joined}`;
}

// The same path written one way, for comparing two spellings of it.
export function normalisedPath(path: string): string {
  return pathSegments(path).join("/");
}

// The game part of an export name: a final extension of ASCII letters (and
// the characters between "Z" and "a") removed, white space as "_", lower
// case, at most 60 characters; separators and control characters as "_" so
// the title can never add a folder.
export function exportGameName(game: string): string {
  const stem = game
    .replace(/\.[A-z]+$/, "")
    .replace(/\s/g, "_")
    .toLowerCase();
  return Array.from(stem).slice(0, 60).join("").replace(/[\\/]/g, "_").replace(CONTROL_ALL, "_");
}

export function exportFileName(game: string, fileName: string): string {
  return `${exportGameName(game)}_${fileName}`;
}
