// The Save States view's rules, apart from React and the page's canvas.
import { saveStateGroupKey } from "../../formats/saveState";

export type SaveStateGroup = { key: string; paths: string[] };

// Groups in the order of their first state in the sorted list.
export function groupSaveStates(paths: readonly string[]): SaveStateGroup[] {
  const groups = new Map<string, string[]>();
  for (const path of paths) {
    const key = saveStateGroupKey(path);
    const group = groups.get(key);
    if (group) group.push(path);
    else groups.set(key, [path]);
  }
  return [...groups].map(([key, members]) => ({ key, paths: members }));
}

// The listing gives paths below the folder with a leading "/".
export function statePathsOf(listing: readonly string[]): string[] {
  return listing.map((path) => path.replace(/^\//, ""));
}

// The title without its file extension: up to the last ".".
export function gameName(game: string): string {
  const dot = game.lastIndexOf(".");
  return dot < 0 ? game : game.slice(0, dot);
}

export function toggled<T>(items: readonly T[], item: T): T[] {
  return items.includes(item) ? items.filter((other) => other !== item) : [...items, item];
}
