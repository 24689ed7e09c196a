// The front end's layer check on small source trees: what it lets through
// and what it refuses, with the file and the import it names.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";

const SCRIPT = resolve(import.meta.dirname, "..", "..", "frontend", "scripts", "check-layers.mjs");

// Every layer importing downwards, a test and a test helper importing
// anything, and the top taking the helpers through their one entry.
const RIGHT_WAY = {
  "support/text.ts": "export const trim = (s: string) => s.trim();\n",
  "formats/palette.ts": 'import { trim } from "../support/text";\nexport const name = trim(" p ");\n',
  "bridge/commands.ts": 'import type { Palette } from "../formats/palette";\nexport async function listFiles(): Promise<string[]> { return []; }\n',
  "state/card.ts": 'import { atom } from "jotai";\nimport { listFiles } from "../bridge/commands";\nexport const filesAtom = atom(() => listFiles());\n',
  "components/List.tsx": 'import { useAtomValue } from "jotai";\nimport { filesAtom } from "../state/card";\nexport function List() { return useAtomValue(filesAtom).length; }\n',
  "views/saves/SavesView.tsx": [
    "import {",
    "  List,",
    '} from "../../components/List";',
    'export const Later = () => import("../../state/card");',
    "export default function SavesView() { return List(); }",
    "",
  ].join("\n"),
  "views/saves/saves.test.ts": 'import SavesView from "./SavesView";\nimport { Layout } from "../../shell/Layout";\nimport "../../testing/fakeNative";\n',
  "shell/Layout.tsx": 'import SavesView from "../views/saves/SavesView";\nimport { Probe } from "../testing/automation";\nexport function Layout() { return [SavesView, Probe]; }\n',
  "testing/automation.tsx": 'export { Probe } from "./Probe";\n',
  "testing/Probe.tsx": 'import SavesView from "../views/saves/SavesView";\nexport const Probe = () => typeof SavesView;\n',
  "testing/fakeNative.ts": 'import { listFiles } from "../bridge/commands";\nexport const fake = listFiles;\n',
  "main.tsx": 'import "./styles/tokens.css";\nimport { Layout } from "./shell/Layout";\nimport { installTestHooks } from "./testing/automation";\n',
  "styles/tokens.css": ":root {}\n",
};

function check(files) {
  const src = mkdtempSync(join(tmpdir(), "tessary-front-layers-"));
  try {
    for (const [name, text] of Object.entries({ ...RIGHT_WAY, ...files })) {
      mkdirSync(dirname(join(src, name)), { recursive: true });
      writeFileSync(join(src, name), text);
    }
    const result = spawnSync(process.execPath, [SCRIPT, src], { encoding: "utf8" });
    return { ok: result.status === 0, text: result.stderr };
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
}

test("the front end's layer check passes a tree whose imports all point downwards", () => {
  const result = check({});
  assert.equal(result.ok, true, result.text);
});

const refusals = [
  {
    name: "the bridge importing state",
    files: { "bridge/ticks.ts": 'import { filesAtom } from "../state/card";\n' },
    refused: /bridge\/ticks\.ts:1: imports "\.\.\/state\/card": bridge may not import state, a layer above it/,
  },
  {
    name: "a type-only import from a layer above",
    files: { "formats/save.ts": '// Save files.\nimport type { List } from "../components/List";\n' },
    refused: /formats\/save\.ts:2: imports "\.\.\/components\/List": formats may not import components/,
  },
  {
    name: "an import over several lines",
    files: { "components/Tag.tsx": 'import {\n  Layout,\n} from "../shell/Layout";\n' },
    refused: /components\/Tag\.tsx:1: imports "\.\.\/shell\/Layout": components may not import shell/,
  },
  {
    name: "a dynamic import from a layer above",
    files: { "state/views.ts": 'export const load = () => import("../views/saves/SavesView");\n' },
    refused: /state\/views\.ts:1: imports "\.\.\/views\/saves\/SavesView": state may not import views/,
  },
  {
    name: "a re-export from a layer above",
    files: { "state/more.ts": 'export { List } from "../components/List";\n' },
    refused: /state\/more\.ts:1: imports "\.\.\/components\/List": state may not import components/,
  },
  {
    name: "React in the bridge",
    files: { "bridge/events.ts": 'import { useEffect } from "react";\n' },
    refused: /bridge\/events\.ts:1: imports "react": bridge is plain code, without React/,
  },
  {
    name: "a product module taking a test helper",
    files: { "components/Fake.tsx": 'import { fake } from "../testing/fakeNative";\n' },
    refused: /components\/Fake\.tsx:1: imports "\.\.\/testing\/fakeNative": the product reaches test helpers only through testing\/automation\.tsx/,
  },
  {
    name: "the automation entry below the top",
    files: { "views/Probe.tsx": 'import { Probe } from "../testing/automation";\n' },
    refused: /views\/Probe\.tsx:1: imports "\.\.\/testing\/automation"/,
  },
  {
    name: "a cycle of two modules",
    files: {
      "views/updates/UpdatesView.tsx": 'import { Progress } from "./UpdateProgress";\nexport const Picture = 1;\n',
      "views/updates/UpdateProgress.tsx": '// The run.\nimport { Picture } from "./UpdatesView";\nexport const Progress = 2;\n',
    },
    refused:
      /an import cycle: views\/updates\/UpdateProgress\.tsx:2: imports "\.\/UpdatesView", then views\/updates\/UpdatesView\.tsx:1: imports "\.\/UpdateProgress"/,
  },
  {
    name: "a cycle of three modules",
    files: {
      "views/cores/A.tsx": 'import { b } from "./B";\n',
      "views/cores/B.tsx": 'import { c } from "./C";\n',
      "views/cores/C.tsx": 'import type { a } from "./A";\n',
    },
    refused: /an import cycle: views\/cores\/A\.tsx:1: imports "\.\/B", then views\/cores\/B\.tsx:1: imports "\.\/C", then views\/cores\/C\.tsx:1: imports "\.\/A"/,
  },
  {
    name: "an import of a missing file",
    files: { "views/saves/Gone.tsx": 'import { x } from "./Nowhere";\n' },
    refused: /views\/saves\/Gone\.tsx:1: imports "\.\/Nowhere": no such file/,
  },
  {
    name: "a folder in no layer",
    files: { "gadgets/a.ts": 'import { trim } from "../support/text";\n' },
    refused: /gadgets\/a\.ts: the folder gadgets is in no layer/,
  },
];

for (const { name, files, refused } of refusals) {
  test(`the front end's layer check refuses ${name}`, () => {
    const result = check(files);
    assert.equal(result.ok, false, "refused");
    assert.match(result.text, refused);
  });
}
