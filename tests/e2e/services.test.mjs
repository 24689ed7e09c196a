// The framework services seen from the page: the access check, the fs scope
// growing with a pick in the real file chooser, message boxes, the log, the
// locale and the folders of the path service.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { START_URL, start } from "./harness.mjs";

const IDENTIFIER = "dev.tessary.app";
const APP_LOCAL_DATA = 15;
const APP_CACHE = 16;

let app;
let outside;
let answers;

// The next native dialogs are answered with these, in order.
function answerDialogs(...list) {
  writeFileSync(answers, JSON.stringify(list));
}

before(async () => {
  outside = mkdtempSync(join(tmpdir(), "tessary-outside-"));
  answers = join(outside, "dialog-answers.json");
  answerDialogs();
  app = await start({
    env: {
      TESSARY_AUTOMATION_DIALOG_ANSWERS: answers,
      LC_ALL: "",
      LC_MESSAGES: "",
      LANG: "de_DE.UTF-8",
      GSETTINGS_BACKEND: "memory", // the file chooser keeps its settings without a session bus
    },
  });
});

after(async () => {
  await app?.stop();
  rmSync(outside, { recursive: true, force: true });
});

test("service commands pass the access check, others are refused with its texts", async () => {
  assert.equal(await app.invoke("plugin:app|version"), "7.2.1");
  await assert.rejects(app.invoke("plugin:window|set_size", {}), /^Error: Command plugin:window\|set_size not allowed by ACL$/);
  await assert.rejects(app.invoke("plugin:tray|new", {}), /^Error: Command plugin:tray\|new not found$/);
  assert.equal(await app.execute("return window.__tessaryStartup.windowLabel"), "main");
  assert.equal(await app.execute("return window.__tessaryStartup.pathSeparator"), "/");
});

test("a page that is not one of ours has no bridge at all", async () => {
  await app.call("POST", "/url", { url: "about:blank" });
  try {
    // Nobody takes a request there: the relay of our pages is missing too.
    const seen = await app.execute(
      `const request = { id: 1, message: { kind: "invoke", cmd: "plugin:app|version", args: {} } };
       return [typeof window.webkit?.messageHandlers?.tessary,
               window.dispatchEvent(new CustomEvent("tessary:request", { detail: request, cancelable: true }))];`,
    );
    assert.deepEqual(seen, ["undefined", true]);
  } finally {
    await app.call("POST", "/url", { url: START_URL });
  }
});

test("settings files round-trip in the local data folder; the webview's folder is refused", async () => {
  const options = { baseDir: APP_LOCAL_DATA };
  assert.equal(await app.invoke("plugin:fs|exists", { path: "turbo-downloads.json", options }), false);
  await app.invoke("plugin:fs|write_text_file", { path: "turbo-downloads.json", data: '{\n  "enabled": true\n}', options });
  assert.equal(await app.invoke("plugin:fs|read_text_file", { path: "turbo-downloads.json", options }), '{\n  "enabled": true\n}');
  const file = join(app.home, "data", IDENTIFIER, "turbo-downloads.json");
  assert.equal(readFileSync(file, "utf8"), '{\n  "enabled": true\n}');
  await assert.rejects(
    app.invoke("plugin:fs|read_file", { path: "webview/localstorage", options }),
    new RegExp(`forbidden path: ${join(app.home, "data", IDENTIFIER, "webview", "localstorage")}`),
  );
});

test("a file picked in the open dialog can be read, and only that file", async () => {
  const picked = join(outside, "logo.png");
  writeFileSync(picked, Buffer.from([137, 80, 78, 71]));
  writeFileSync(join(outside, "beside.png"), "x");
  await assert.rejects(app.invoke("plugin:fs|read_file", { path: picked }), /forbidden path/);
  answerDialogs({ paths: [picked] });
  const chosen = await app.invoke("plugin:dialog|open", {
    options: { title: "Import image", filters: [{ name: "image", extensions: ["png"] }], defaultPath: outside },
  });
  assert.equal(chosen, picked);
  assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: picked }), [137, 80, 78, 71]);
  await assert.rejects(app.invoke("plugin:fs|read_file", { path: join(outside, "beside.png") }), /forbidden path/);

  answerDialogs({ cancel: true });
  assert.equal(await app.invoke("plugin:dialog|save", { options: { title: "Save screenshot" } }), null);
});

test("message boxes answer the label of the button pressed", async () => {
  answerDialogs({ button: "Yes" }, { button: "Cancel" });
  assert.equal(await app.invoke("plugin:dialog|message", { message: "Update?", title: "Tessary", kind: "info", buttons: "YesNo" }), "Yes");
  assert.equal(await app.invoke("plugin:dialog|message", { message: "Delete?", kind: "warning", buttons: "OkCancel" }), "Cancel");
});

test("the locale, the folders of the path service and the page's log records", async () => {
  assert.equal(await app.invoke("plugin:locale|get_locale"), "de-DE");
  assert.equal(await app.invoke("plugin:path|resolve_directory", { directory: APP_CACHE }), join(app.home, "cache", IDENTIFIER));
  await app.invoke("plugin:log|log", { level: 3, message: "Locale is de-DE", location: "App@tessary://localhost/assets/index.js:1:2" });
  const log = join(app.home, "data", IDENTIFIER, "logs", "Tessary.log");
  await app.waitFor(() => existsSync(log) && readFileSync(log, "utf8").includes("[INFO] Locale is de-DE"));
  assert.match(readFileSync(log, "utf8"), /\]\[webview:App@tessary:\/\/localhost\/assets\/index\.js:1:2\]\[INFO\] Locale is de-DE$/m);
});
