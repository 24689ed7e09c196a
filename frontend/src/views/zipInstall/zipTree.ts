// The zip's files as the confirmation dialog shows them: a tree of folders
// and files, the paths the user wants copied, and the groups of files that
// belong to one core or one platform. Pure functions, no React.

export type ZipFile = { exists: boolean; path: string };

export type TreeNode = {
  name: string;
  full: string;
  exists: boolean;
  is_dir: boolean;
  children: TreeNode[];
  parent: TreeNode | null;
};

export function buildTree(files: readonly ZipFile[]): TreeNode[] {
  const top: TreeNode[] = [];
  const sorted = [...files].sort((a, b) => a.path.localeCompare(b.path));
  for (const file of sorted) {
    const parts = file.path.split("/");
    let siblings = top;
    const walked: string[] = [];
    parts.forEach((name, i) => {
      if (name === "") return;
      walked.push(name);
      let node = siblings.find((sibling) => sibling.name === name);
      if (!node) {
        node = { name, full: walked.join("/"), exists: file.exists, is_dir: i < parts.length - 1, children: [], parent: null };
        siblings.push(node);
      }
      siblings = node.children;
    });
  }
  const setParents = (nodes: TreeNode[], parent: TreeNode | null) => {
    for (const node of nodes) {
      node.parent = parent;
      setParents(node.children, node);
    }
  };
  setParents(top, null);
  return top;
}

export function treeFiles(nodes: readonly TreeNode[]): string[] {
  return nodes.flatMap((node) => (node.is_dir ? treeFiles(node.children) : [node.full]));
}

function allBelow(node: TreeNode): string[] {
  return node.children.flatMap((child) => [child.full, ...allBelow(child)]);
}

const UNWANTED_ENDINGS = [".DS_Store", ".keep", ".gitkeep", ".md", ".mra"];

function unwanted(path: string): boolean {
  if (path.startsWith("__MACOSX/")) return true;
  if (UNWANTED_ENDINGS.some((ending) => path.endsWith(ending))) return true;
  return path.endsWith(".txt") && !path.includes("/");
}

// What is ticked when the dialog opens: everything but the card's own
// platform files (when they are kept) and the zip's clutter.
export function initialAllowedPaths(files: readonly ZipFile[], keepPlatformData: boolean): string[] {
  return files
    .filter((file) => !(keepPlatformData && file.exists && file.path.startsWith("Platforms")))
    .map((file) => file.path)
    .filter((path) => !unwanted(path));
}

const unique = (paths: string[]) => [...new Set(paths)];
const below = (folder: string) => (path: string) => path.startsWith(`${folder}/`);
const onlyFiles = (paths: string[], tree: readonly TreeNode[]) => {
  const files = new Set(treeFiles(tree));
  return paths.filter((path) => files.has(path));
};

export function isTicked(node: TreeNode, allowed: readonly string[]): boolean {
  if (allowed.includes(node.full)) return true;
  return node.is_dir && allowed.some(below(node.full));
}

export function toggleNode(node: TreeNode, allowed: readonly string[], tree: readonly TreeNode[]): string[] {
  if (!node.is_dir) {
    if (!allowed.includes(node.full)) return [...allowed, node.full];
    return onlyFiles(
      allowed.filter((path) => path !== node.full),
      tree,
    );
  }
  if (isTicked(node, allowed)) return allowed.filter((path) => path !== node.full && !below(node.full)(path));
  return unique([...allowed, node.full, ...allBelow(node)]);
}

export type FileGroup = { name: string; files: string[] };
export type FileGroups = { cores: FileGroup[]; platforms: FileGroup[] };

const PATTERNS: { pattern: RegExp; core?: number; platform?: number }[] = [
  { pattern: /(?:Assets|Saves)\/([^/]+)\/([^/]+)\//, platform: 1, core: 2 },
  { pattern: /(?:Cores|Settings|Presets)\/([^/]+)\//, core: 1 },
  { pattern: /Platforms\/_images\/([^/]+)\.bin/, platform: 1 },
  { pattern: /Platforms\/([^/]+)\.json/, platform: 1 },
];

function classify(path: string): { core?: string; platform?: string } | null {
  for (const { pattern, core, platform } of PATTERNS) {
    const match = pattern.exec(path);
    if (!match) continue;
    const coreName = core === undefined || match[core] === "common" ? undefined : match[core];
    return { core: coreName, platform: platform === undefined ? undefined : match[platform] };
  }
  return null;
}

export function groupFiles(tree: readonly TreeNode[]): FileGroups {
  const cores = new Map<string, { files: string[]; primary?: string }>();
  const platforms = new Map<string, string[]>();
  for (const path of treeFiles(tree)) {
    const found = classify(path);
    if (!found) continue;
    if (found.core) {
      const group = cores.get(found.core) ?? { files: [] };
      group.files.push(path);
      if (found.platform) group.primary = found.platform;
      cores.set(found.core, group);
    } else if (found.platform) {
      platforms.set(found.platform, [...(platforms.get(found.platform) ?? []), path]);
    }
  }
  for (const [platform, files] of platforms) {
    const owner = [...cores.values()].find((group) => group.primary === platform);
    if (!owner) continue;
    owner.files.push(...files);
    platforms.delete(platform);
  }
  return {
    cores: [...cores].map(([name, { files }]) => ({ name, files })),
    platforms: [...platforms].map(([name, files]) => ({ name, files })),
  };
}

export const isGroupTicked = (group: FileGroup, allowed: readonly string[]) =>
  group.files.every((path) => allowed.includes(path));

export function toggleGroup(group: FileGroup, allowed: readonly string[], tree: readonly TreeNode[]): string[] {
  if (!isGroupTicked(group, allowed)) return unique([...allowed, ...group.files]);
  return onlyFiles(
    allowed.filter((path) => !group.files.includes(path)),
    tree,
  );
}
