// The build's layer check on small source trees: what it lets through and
// what it refuses, with the file and the include it names.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";

const CMAKE = resolve(import.meta.dirname, "..", "..", "cmake");
const SCRIPT = join(CMAKE, "check_layers.cmake");

// Runs the check on the files; `lists` is appended to the real layers.cmake.
function check(files, lists = "") {
  const work = mkdtempSync(join(tmpdir(), "tessary-layers-"));
  try {
    const src = join(work, "src");
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(src, name)), { recursive: true });
      writeFileSync(join(src, name), text);
    }
    const layers = join(work, "layers.cmake");
    writeFileSync(layers, readFileSync(join(CMAKE, "layers.cmake"), "utf8") + lists);
    const result = spawnSync("cmake", [`-DSOURCE_DIR=${src}`, `-DLAYERS_FILE=${layers}`, "-P", SCRIPT], { encoding: "utf8" });
    return { ok: result.status === 0, text: result.stderr };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// A platform layer whose window header comes in through another header.
const platform = {
  "platform/gtk.cpp": "#include <gtk/gtk.h>\n",
  "platform/gtk_guard.h": "#pragma once\n#include <gtk/gtk.h>\n",
  "platform/gtk_window.h": '#pragma once\n#include "platform/gtk_guard.h"\n',
  "platform/application.h": "#pragma once\n",
  "platform/event_bus.h": "#pragma once\n",
  "services/app_context.h": '#pragma once\n#include "platform/event_bus.h"\n',
  "support/error.h": "#pragma once\n",
  "app/x.h": "#pragma once\n",
  "commands/x.h": "#pragma once\n",
};

const cases = [
  { name: "downward includes", file: "commands/saves.cpp", text: '#include "features/saves_zip/save_backup.h"\n#include "support/error.h"\n', refused: null },
  { name: "a listed feature", file: "features/install_zip/a.cpp", text: '#include "features/core_json_files/core_json.h"\n', refused: null },
  { name: "an upward include", file: "support/a.h", text: '#pragma once\n#include "platform/paths.h"\n', refused: [/support\/a\.h: support may not include platform, a layer above it: #include "platform\/paths\.h"/] },
  { name: "a feature reaching the commands", file: "features/palettes/a.cpp", text: '#include "commands/files.h"\n', refused: [/features\/palettes\/a\.cpp: features\/palettes may not include commands/] },
  { name: "a feature it does not use", file: "features/palettes/a.cpp", text: '#include "features/firmware/firmware.h"\n', refused: [/features\/palettes\/a\.cpp: the feature palettes does not use firmware .*: #include "features\/firmware\/firmware\.h"/] },
  { name: "the application object in a feature", file: "features/saves_zip/a.cpp", text: '#include "platform/application.h"\n', refused: [/features\/saves_zip\/a\.cpp: features\/saves_zip may not include platform\/application\.h/] },
  { name: "the application context in a feature", file: "features/saves_zip/a.cpp", text: '#include "services/app_context.h"\n#include "platform/event_bus.h"\n', refused: null },
  { name: "a header that brings in GTK in a service", file: "services/a.cpp", text: '#include "platform/gtk_window.h"\n', refused: [/services\/a\.cpp: services may not include platform\/gtk_window\.h/] },
  { name: "the application object in the commands", file: "commands/a.cpp", text: '#include "platform/application.h"\n', refused: null },
  { name: "a folder in no layer", file: "gadgets/a.cpp", text: '#include "support/error.h"\n', refused: [/gadgets\/a\.cpp: the folder gadgets is in no layer/] },
  { name: "a feature folder in no list", file: "features/gadgets/a.cpp", text: '#include "support/error.h"\n', refused: [/features\/gadgets\/a\.cpp: the folder features\/gadgets is in no layer/] },

  // One form for our own headers: quoted and rooted at src/; a relative one is judged where it leads.
  { name: "a relative include upward", file: "support/a.h", text: '#pragma once\n#include "../app/x.h"\n',
    refused: [/support\/a\.h: includes a header by a relative path \(write "app\/x\.h"\): #include "\.\.\/app\/x\.h"/, /support\/a\.h: support may not include app, a layer above it: #include "\.\.\/app\/x\.h"/] },
  { name: "a relative include beside the file", file: "support/a.cpp", text: '#include "error.h"\n',
    refused: [/support\/a\.cpp: includes a header by a relative path \(write "support\/error\.h"\): #include "error\.h"/] },
  { name: "a relative include out of the sources", file: "support/a.cpp", text: '#include "../../elsewhere.h"\n',
    refused: [/support\/a\.cpp: includes a header outside the sources by a relative path: #include "\.\.\/\.\.\/elsewhere\.h"/] },
  { name: "our own header in angle brackets", file: "support/a.h", text: "#pragma once\n#include <commands/x.h>\n",
    refused: [/support\/a\.h: includes our own header in angle brackets \(write "commands\/x\.h"\): #include <commands\/x\.h>/, /support\/a\.h: support may not include commands, a layer above it: #include <commands\/x\.h>/] },
  { name: "a header of another library in quotes", file: "support/a.cpp", text: '#include "httplib.h"\n', refused: null },

  // Window-system headers outside the platform layer, in either form.
  ...[
    "<gtk/gtk.h>", "<gdk/gdk.h>", "<webkit2/webkit2.h>", "<glib.h>", "<gio/gio.h>", "<libsecret/secret.h>",
    "<cairo.h>", "<cairo/cairo.h>", "<pango/pango.h>", "<glib-object.h>", "<gobject/gobject.h>",
    "<gdk-pixbuf/gdk-pixbuf.h>", "<atk/atk.h>", "<harfbuzz/hb.h>", "<hb.h>", "<libsoup/soup.h>", '"gtk/gtk.h"',
  ].map((header) => ({
    name: `${header} in a feature`, file: "features/saves_zip/a.cpp", text: `#include ${header}\n`,
    refused: [new RegExp(`features/saves_zip/a\\.cpp: includes a window-system header outside the platform layer: #include ${header.replace(/[.]/g, "\\.")}`)],
  })),
  { name: "JavaScriptCore in the plug-ins", file: "features/plugins/a.cpp", text: "#include <JavaScriptCore/JavaScript.h>\n", refused: null },
  { name: "GTK in the plug-ins", file: "features/plugins/a.cpp", text: "#include <gtk/gtk.h>\n", refused: [/features\/plugins\/a\.cpp: includes a window-system header outside the platform layer: #include <gtk\/gtk\.h>/] },
  { name: "JavaScriptCore in another feature", file: "features/saves_zip/a.cpp", text: "#include <JavaScriptCore/JavaScript.h>\n", refused: [/features\/saves_zip\/a\.cpp: includes a window-system header/] },
  { name: "a plug-in header that brings in JavaScriptCore in the commands", file: "commands/a.cpp", text: '#include "features/plugins/engine.h"\n', refused: null,
    more: { "features/plugins/engine.h": "#pragma once\n#include <JavaScriptCore/JavaScript.h>\n" } },
  { name: "a plug-in header that brings in JavaScriptCore in a feature", file: "features/saves_zip/a.cpp", text: '#include "features/plugins/engine.h"\n',
    lists: "set(FEATURE_saves_zip plugins)\n", more: { "features/plugins/engine.h": "#pragma once\n#include <JavaScriptCore/JavaScript.h>\n" },
    refused: [/features\/saves_zip\/a\.cpp: features\/saves_zip may not include features\/plugins\/engine\.h, which owns the windows or brings in window-system headers/] },

  // The features' lists themselves.
  { name: "two features that use each other", file: "features/palettes/a.cpp", text: '#include "features/firmware/firmware.h"\n',
    lists: "set(FEATURE_palettes firmware)\nset(FEATURE_firmware palettes)\n", refused: [/layers\.cmake: features use each other in a cycle: (palettes -> firmware -> palettes|firmware -> palettes -> firmware)/] },
  { name: "a longer cycle", file: "features/palettes/a.cpp", text: '#include "support/error.h"\n',
    lists: "set(FEATURE_news_feed palettes)\nset(FEATURE_palettes firmware)\nset(FEATURE_firmware news_feed)\n", refused: [/features use each other in a cycle: (\w+ -> ){3}\w+/] },
  { name: "a feature that lists itself", file: "features/palettes/a.cpp", text: '#include "support/error.h"\n',
    lists: "set(FEATURE_palettes palettes)\n", refused: [/layers\.cmake: the feature palettes lists itself/] },
  { name: "a feature that uses an unknown one", file: "features/palettes/a.cpp", text: '#include "support/error.h"\n',
    lists: "set(FEATURE_palettes gadgets)\n", refused: [/layers\.cmake: the feature palettes uses gadgets, which is no feature/] },
];

for (const { name, file, text, refused, lists, more } of cases) {
  test(`the layer check on ${name}`, () => {
    const result = check({ ...platform, ...more, [file]: text }, lists);
    if (refused) {
      assert.equal(result.ok, false, "refused");
      for (const pattern of refused) assert.match(result.text, pattern);
    } else {
      assert.equal(result.ok, true, result.text);
    }
  });
}

