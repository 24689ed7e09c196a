// Card paths as the page handles them: "/" or "\" between components.

export function splitPath(path: string): string[] {
  return path.split(/[/\\]/).filter((part) => part.length > 0);
}

// The key of a path's file-change tick: no leading or trailing separators;
// the card root is "/".
export function tickKey(path: string): string {
  const key = path.replace(/^[/\\]+/, "").replace(/[/\\]+$/, "");
  return key === "" ? "/" : key;
}

// This build runs on Linux only.
export const PATH_SEPARATOR = "/";
