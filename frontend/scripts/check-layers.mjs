// Fails when a module of the front end imports one it may not see, or when
// modules import each other round in a cycle.
//
// Layers, bottom up; a folder sees its own layer and the layers below it:
//   support, styles         small helpers and the design tokens
//   formats, gameboy, i18n  pure codecs, the emulator, the translation engine
//                           and the formatters of the interface's language
//   bridge                  the native side: commands, events, services,
//                           card files; plain functions, no React or atoms
//   state                   the store and its atoms, built over the bridge
//   components, device3d    shared controls and the handheld's model
//   views                   one folder per view, and the view registry
//   shell, App, main        the layout, the routes and the entry point
// Test files (*.test.ts, *.test.tsx) and test helpers (any testing/ folder)
// may import anything; the product imports them only through
// testing/automation.tsx, from the top layer, for the automated window.
//   node check-layers.mjs [source folder]

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

const LAYERS = [
  ["support", "styles"],
  ["formats", "gameboy", "i18n"],
  ["bridge"],
  ["state"],
  ["components", "device3d"],
  ["views"],
  ["shell", "App.tsx", "main.tsx"],
];

// The bottom layers and the bridge are plain code: React and the store's
// atoms begin in state.
const WITHOUT_REACT = ["support", "formats", "gameboy", "bridge"];
const REACT_PACKAGES = ["react", "react-dom", "jotai", "jotai-family", "react-i18next"];

const AUTOMATION_ENTRY = "testing/automation.tsx";

const SOURCE = /\.tsx?$/;
const RESOLVED = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];

function sourceFiles(folder, root = folder) {
  return readdirSync(folder, { withFileTypes: true })
    .flatMap((entry) => {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) return sourceFiles(path, root);
      return SOURCE.test(entry.name) ? [relative(root, path).split(sep).join("/")] : [];
    })
    .sort();
}

// Import declarations and re-exports at the start of a line (also over
// several lines), and import() calls outside line comments.
const STATIC_IMPORT =
  /^[ \t]*(?:import\s+(?:type\s+)?(?:[^"'`;()]*?\s+from\s+)?|export\s+(?:type\s+)?(?:\*|\*\s+as\s+\w+|\{[^}]*\})\s+from\s+)["']([^"']+)["']/gm;
const DYNAMIC_IMPORT = /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g;

function importsOf(text) {
  const found = [];
  for (const match of text.matchAll(STATIC_IMPORT)) {
    found.push({ specifier: match[1], line: text.slice(0, match.index).split("\n").length });
  }
  text.split("\n").forEach((line, index) => {
    if (/^\s*(\/\/|\*|\/\*)/.test(line)) return;
    for (const match of line.matchAll(DYNAMIC_IMPORT)) found.push({ specifier: match[1], line: index + 1 });
  });
  return found.sort((a, b) => a.line - b.line);
}

const layerOf = (name) => LAYERS.findIndex((folders) => folders.includes(name));
const topOf = (file) => file.split("/")[0];
const isTestOnly = (file) => /\.test\.tsx?$/.test(file) || file.split("/").slice(0, -1).includes("testing");
const packageOf = (specifier) => specifier.split("/").slice(0, specifier.startsWith("@") ? 2 : 1).join("/");

// The file under root that a relative import names: null outside root,
// undefined where there is none.
function resolveImport(root, file, specifier) {
  const base = resolve(root, dirname(file), specifier.replace(/\?.*$/, ""));
  for (const ending of RESOLVED) {
    const path = base + ending;
    if (existsSync(path) && statSync(path).isFile()) {
      const name = relative(root, path).split(sep).join("/");
      return name.startsWith("../") ? null : name;
    }
  }
  return undefined;
}

// One cycle, as its imports in order, for each import that leads back to a
// module still being followed: every cycle among the modules shows in one.
function cyclesOf(graph) {
  const cycles = [];
  const done = new Set();
  const onPath = new Map();
  const path = [];
  const visit = (file) => {
    onPath.set(file, path.length);
    path.push(file);
    for (const to of graph.get(file) ?? []) {
      if (onPath.has(to)) cycles.push(path.slice(onPath.get(to)).map((from, i, all) => [from, all[i + 1] ?? to]));
      else if (!done.has(to)) visit(to);
    }
    path.pop();
    onPath.delete(file);
    done.add(file);
  };
  for (const file of [...graph.keys()].sort()) if (!done.has(file)) visit(file);
  return cycles;
}

function checkLayers(root) {
  const failures = [];
  const graph = new Map();
  const lines = new Map();
  for (const file of sourceFiles(root)) {
    const from = topOf(file);
    const fromLayer = layerOf(from);
    const testOnly = isTestOnly(file);
    if (fromLayer < 0 && !(testOnly && from === "testing")) {
      failures.push(`${file}: the folder ${from} is in no layer (add it to frontend/scripts/check-layers.mjs)`);
      continue;
    }
    const targets = [];
    graph.set(file, targets);
    for (const { specifier, line } of importsOf(readFileSync(join(root, file), "utf8"))) {
      const where = `${file}:${line}: imports "${specifier}"`;
      if (!specifier.startsWith(".")) {
        if (WITHOUT_REACT.includes(from) && !testOnly && REACT_PACKAGES.includes(packageOf(specifier))) {
          failures.push(`${where}: ${from} is plain code, without React or the store's atoms`);
        }
        continue;
      }
      const target = resolveImport(root, file, specifier);
      if (target === undefined) {
        failures.push(`${where}: no such file`);
        continue;
      }
      if (target === null) continue;
      targets.push(target);
      lines.set(`${file}>${target}`, where);
      if (testOnly) continue;
      const to = topOf(target);
      if (isTestOnly(target)) {
        if (target !== AUTOMATION_ENTRY || fromLayer !== LAYERS.length - 1) {
          failures.push(`${where}: the product reaches test helpers only through ${AUTOMATION_ENTRY}, from the top layer`);
        }
        continue;
      }
      const toLayer = layerOf(to);
      if (toLayer > fromLayer) failures.push(`${where}: ${from} may not import ${to}, a layer above it`);
    }
  }
  for (const cycle of cyclesOf(graph)) {
    const steps = cycle.map(([from, to]) => lines.get(`${from}>${to}`));
    failures.push(`an import cycle: ${steps.join(", then ")}`);
  }
  return failures;
}

const failures = checkLayers(resolve(process.argv[2] ?? join(import.meta.dirname, "..", "src")));
if (failures.length > 0) {
  console.error(`Imports that break the front end's layering:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
