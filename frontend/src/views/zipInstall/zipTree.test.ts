import { describe, expect, it } from "vitest";
import {
  buildTree,
  groupFiles,
  initialAllowedPaths,
  isTicked,
  toggleGroup,
  toggleNode,
  treeFiles,
  type TreeNode,
  type ZipFile,
} from "./zipTree";

const zip = (...paths: string[]): ZipFile[] => paths.map((path) => ({ path, exists: false }));

function find(nodes: TreeNode[], full: string): TreeNode {
  for (const node of nodes) {
    if (node.full === full) return node;
    if (full.startsWith(`${node.full}/`)) return find(node.children, full);
  }
  throw new Error(`no node ${full}`);
}

describe("the zip's tree", () => {
  it("nests folders, skips empty components, keeps existence and parents", () => {
    const tree = buildTree([
      { path: "Cores/b.c/core.json", exists: true },
      { path: "Cores//a.b/", exists: false },
      { path: "README.txt", exists: false },
    ]);
    expect(tree.map((node) => node.full)).toEqual(["Cores", "README.txt"]);
    expect(find(tree, "Cores").children.map((node) => [node.full, node.is_dir])).toEqual([
      ["Cores/a.b", true],
      ["Cores/b.c", true],
    ]);
    const coreJson = find(tree, "Cores/b.c/core.json");
    expect(coreJson).toMatchObject({ is_dir: false, exists: true });
    expect(coreJson.parent?.parent?.full).toBe("Cores");
    expect(treeFiles(tree)).toEqual(["Cores/b.c/core.json", "README.txt"]);
  });
});

describe("the paths ticked at first", () => {
  it.each([
    {
      name: "clutter is left out",
      files: zip("__MACOSX/Cores/._x", "Cores/a.b/README.md", "notes.txt", "Cores/a.b/info.txt", "a.mra", "Assets/.keep"),
      keep: true,
      allowed: ["Cores/a.b/info.txt"],
    },
    {
      name: "an existing platform file is kept off while platform data is kept",
      files: [
        { path: "Platforms/gb.json", exists: true },
        { path: "Platforms/gba.json", exists: false },
      ],
      keep: true,
      allowed: ["Platforms/gba.json"],
    },
    {
      name: "and ticked when platform data is not kept",
      files: [{ path: "Platforms/gb.json", exists: true }],
      keep: false,
      allowed: ["Platforms/gb.json"],
    },
  ])("$name", ({ files, keep, allowed }) => {
    expect(initialAllowedPaths(files, keep)).toEqual(allowed);
  });
});

describe("ticking", () => {
  const tree = buildTree(zip("Assets/gb/common/a.bin", "Assets/gba/common/b.bin", "Cores/a.b/core.json"));
  const all = treeFiles(tree);

  it("unticking a folder leaves a sibling whose name begins alike", () => {
    const allowed = toggleNode(find(tree, "Assets/gb"), all, tree);
    expect(allowed).toEqual(["Assets/gba/common/b.bin", "Cores/a.b/core.json"]);
    expect(isTicked(find(tree, "Assets/gb"), allowed)).toBe(false);
    expect(isTicked(find(tree, "Assets"), allowed)).toBe(true);
  });

  it("ticking a folder adds it with everything below; a file's untick drops the folder paths", () => {
    const ticked = toggleNode(find(tree, "Assets/gb"), [], tree);
    expect(ticked).toEqual(["Assets/gb", "Assets/gb/common", "Assets/gb/common/a.bin"]);
    expect(toggleNode(find(tree, "Assets/gb/common/a.bin"), ticked, tree)).toEqual([]);
  });

  it("a group ticks and unticks its files only", () => {
    const [group] = groupFiles(tree).platforms.filter((item) => item.name === "gb");
    expect(toggleGroup(group, ["Cores/a.b/core.json"], tree)).toEqual(["Cores/a.b/core.json", "Assets/gb/common/a.bin"]);
    expect(toggleGroup(group, all, tree)).toEqual(["Assets/gba/common/b.bin", "Cores/a.b/core.json"]);
  });
});

describe("groups", () => {
  it.each([
    {
      name: "one core with its own platform files shows no group",
      files: zip("Cores/a.gb/core.json", "Assets/gb/a.gb/x.json", "Platforms/gb.json", "Platforms/_images/gb.bin"),
      cores: [["a.gb", 4]],
      platforms: [],
    },
    {
      name: "two cores, and a platform no core claims",
      files: zip("Cores/a.x/core.json", "Presets/b.y/p.json", "Platforms/nes.json", "Assets/nes/common/n.bin", "x.txt"),
      cores: [
        ["a.x", 1],
        ["b.y", 1],
      ],
      platforms: [["nes", 2]],
    },
  ])("$name", ({ files, cores, platforms }) => {
    const groups = groupFiles(buildTree(files));
    expect(groups.cores.map((group) => [group.name, group.files.length])).toEqual(cores);
    expect(groups.platforms.map((group) => [group.name, group.files.length])).toEqual(platforms);
  });
});
