// The build's layer check on small source trees: what it lets through and
// what it refuses, with the file it names.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";

const SCRIPT = resolve(import.meta.dirname, "..", "..", "cmake", "check_layers.cmake");

function check(files) {
  const src = mkdtempSync(join(tmpdir(), "tessary-layers-"));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(src, name)), { recursive: true });
      writeFileSync(join(src, name), text);
    }
    const result = spawnSync("cmake", [`-DSOURCE_DIR=${src}`, "-P", SCRIPT], { encoding: "utf8" });
    return { ok: result.status === 0, text: result.stderr };
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
}

const cases = [
  { name: "downward includes", file: "commands/saves.cpp", text: '#include "features/saves_zip/save_backup.h"\n#include "support/error.h"\n', refused: null },
  { name: "a listed feature", file: "features/install_zip/a.cpp", text: '#include "features/core_json_files/core_json.h"\n', refused: null },
  { name: "an upward include", file: "support/a.h", text: '#pragma once\n#include "platform/paths.h"\n', refused: /support\/a\.h: support may not include platform/ },
  { name: "a feature reaching the commands", file: "features/palettes/a.cpp", text: '#include "commands/files.h"\n', refused: /features\/palettes\/a\.cpp: features\/palettes may not include commands/ },
  { name: "a feature it does not use", file: "features/palettes/a.cpp", text: '#include "features/firmware/firmware.h"\n', refused: /the feature palettes does not use firmware/ },
  { name: "GTK outside the platform", file: "features/saves_zip/a.cpp", text: "#include <gtk/gtk.h>\n", refused: /features\/saves_zip\/a\.cpp: includes a window-system header/ },
  { name: "the application object in a feature", file: "features/saves_zip/a.cpp", text: '#include "platform/application.h"\n', refused: /features\/saves_zip\/a\.cpp: features\/saves_zip may not include platform\/application\.h/ },
  { name: "the application context in a feature", file: "features/saves_zip/a.cpp", text: '#include "services/app_context.h"\n#include "platform/event_bus.h"\n', refused: null },
  { name: "a header that brings in GTK in a service", file: "services/a.cpp", text: '#include "platform/gtk_window.h"\n', refused: /services\/a\.cpp: services may not include platform\/gtk_window\.h/ },
  { name: "the application object in the commands", file: "commands/a.cpp", text: '#include "platform/application.h"\n', refused: null },
  { name: "a folder in no layer", file: "gadgets/a.cpp", text: '#include "support/error.h"\n', refused: /the folder gadgets is in no layer/ },
  { name: "a feature folder in no list", file: "features/gadgets/a.cpp", text: '#include "support/error.h"\n', refused: /the folder features\/gadgets is in no layer/ },
];

// A platform layer whose window header comes in through another header.
const platform = {
  "platform/gtk.cpp": "#include <gtk/gtk.h>\n",
  "platform/gtk_guard.h": "#pragma once\n#include <gtk/gtk.h>\n",
  "platform/gtk_window.h": '#pragma once\n#include "platform/gtk_guard.h"\n',
  "platform/application.h": "#pragma once\n",
  "platform/event_bus.h": "#pragma once\n",
  "services/app_context.h": '#pragma once\n#include "platform/event_bus.h"\n',
};

for (const { name, file, text, refused } of cases) {
  test(`the layer check on ${name}`, () => {
    const result = check({ [file]: text, ...platform });
    if (refused) {
      assert.equal(result.ok, false, "refused");
      assert.match(result.text, refused);
    } else {
      assert.equal(result.ok, true, result.text);
    }
  });
}
