// The application frame seen from the page: commands through the dispatcher,
// their log lines, and the hash cache written at exit.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { IDENTIFIER, start, waitForFile } from "./harness.mjs";

function makeCard() {
  const card = mkdtempSync(join(tmpdir(), "tessary-card-"));
  for (const dir of ["Assets", "Cores", "Saves"]) mkdirSync(join(card, dir));
  writeFileSync(join(card, "Analogue_Pocket.json"), "{}");
  return card;
}

test("commands answer through the dispatcher, log their start and the cache is written at exit", async () => {
  const app = await start();
  let logged = "";
  let pageLogs;
  try {
    assert.deepEqual(await app.invoke("get_active_jobs"), []);
    await assert.rejects(app.invoke("stop_job", { jobId: "nope" }), /^Error: Stopping missing task$/);
    await assert.rejects(
      app.invoke("stop_job", {}),
      /invalid args `jobId` for command `stop_job`: command stop_job missing required key jobId/,
    );
    await assert.rejects(app.invoke("Stop_job", {}), /Command Stop_job not found/);
    assert.equal(await app.invoke("open_pocket_folder", { pocketPath: "/nonexistent" }), null);
    // The log line reaches the page as an event of its own, which may come after the answer.
    await app.execute(
      `window.seenLogs = [];
       window.tessaryTest.listen("log://log", (e) => window.seenLogs.push(e.payload));`,
    );
    await assert.rejects(app.invoke("stop_job", { jobId: "again" }), /Stopping missing task/);
    pageLogs = await app.waitFor(async () => {
      const seen = await app.execute("return window.seenLogs");
      return seen.some((p) => p.message.endsWith("[tessary][DEBUG] Command: stop_job")) && seen;
    });
  } finally {
    await app.stop(async (home) => {
      const log = join(home, "data", IDENTIFIER, "logs", "Tessary.log");
      logged = existsSync(log) ? readFileSync(log, "utf8") : "";
      assert.ok(await waitForFile(join(home, "cache", IDENTIFIER, "hash_cache.bin")), "hash_cache.bin written at exit");
    });
  }
  assert.match(logged, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[tessary\]\[DEBUG\] Command: stop_job$/m);
  assert.match(logged, /\[tessary\]\[DEBUG\] Command: open_pocket_folder \/nonexistent/);
  assert.doesNotMatch(logged, /Command: get_active_jobs/, "trace lines stay below the maximum level");
  assert.ok(pageLogs.some((p) => p.level === 2 && p.message.endsWith("[tessary][DEBUG] Command: stop_job")));
});

test("an opened card reports its file changes to the page", async () => {
  const card = makeCard();
  const app = await start();
  try {
    assert.equal(await app.invoke("open_pocket_folder", { pocketPath: card }), card);
    await app.execute(
      `window.seenFsEvents = [];
       window.tessaryTest.listen("pocket-fs-event", (e) => window.seenFsEvents.push(e.payload));`,
    );
    writeFileSync(join(card, "Saves", "new.sav"), "save");
    const created = await app.waitFor(async () => {
      const events = await app.execute("return window.seenFsEvents");
      return events.find((e) => JSON.stringify(e.events[0].type) === '{"create":{"kind":"any"}}');
    });
    assert.deepEqual(created, {
      events: [{ type: { create: { kind: "any" } }, paths: [join(card, "Saves", "new.sav")], attrs: {} }],
      pocket_path: card,
    });
    assert.deepEqual(await app.invoke("list_files", { path: "Saves" }), ["new.sav"]);
  } finally {
    await app.stop();
    rmSync(card, { recursive: true, force: true });
  }
});

test("on a fresh profile the first read of a card file already goes through the file cache", async () => {
  const card = makeCard();
  writeFileSync(join(card, "Assets", "big.bin"), Buffer.alloc(4000, 7));
  const app = await start();
  try {
    assert.equal(await app.invoke("open_pocket_folder", { pocketPath: card }), card);
    const read = await app.invoke("read_binary_file", { path: "Assets/big.bin" });
    assert.equal(Object.keys(read).length, 4000);
    const copies = join(app.home, "cache", IDENTIFIER, "file_caches");
    assert.ok(existsSync(copies), "the file cache's folder is made under the new cache folder");
    assert.equal(readdirSync(copies).length, 1);
  } finally {
    await app.stop();
    rmSync(card, { recursive: true, force: true });
  }
});

test("the hosts file points the application at another core inventory", async () => {
  const asked = [];
  const inventory = createServer((request, response) => {
    asked.push(request.url);
    response.setHeader("content-type", "application/json");
    response.end(JSON.stringify({ data: [] }));
  });
  await new Promise((resolve) => inventory.listen(0, "127.0.0.1", resolve));
  const card = makeCard();
  const app = await start({ hosts: { inventory: `http://127.0.0.1:${inventory.address().port}/` } });
  try {
    assert.equal(await app.invoke("open_pocket_folder", { pocketPath: card }), card);
    const options = { retain_platform_files: false, archive_url: null, include_alternate_files: false, fast_downloads: false };
    assert.equal(await app.invoke("install_and_update_cores", { updateList: [], installList: [], options }), null);
    assert.deepEqual(asked, ["/analogue-pocket/api/v3/cores.json"]);
  } finally {
    await app.stop();
    inventory.close();
    rmSync(card, { recursive: true, force: true });
  }
});

test("the page's malformed messages and the application's own event names are refused", async () => {
  const app = await start();
  try {
    await app.waitFor(() => app.execute("return !!window.tessaryTest"));
    const answers = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const bridge = { postMessage: window.tessaryTest.post };
       const messages = [
         { kind: 5 },
         { kind: "emit", event: 5 },
         { kind: "invoke", cmd: ["get_active_jobs"] },
         { kind: "emit", event: "tessary://drag-drop", payload: { paths: ["/etc/passwd"] } },
         { kind: "emit", event: "tessary://window-closed", payload: { label: "main" } },
       ];
       (async () => {
         const out = [];
         for (const message of messages) {
           try { out.push(await bridge.postMessage(message)); } catch (error) { out.push("threw " + error); }
         }
         return out;
       })().then(done);`,
    );
    assert.deepEqual(answers.map((a) => JSON.parse(a)), [
      { err: "invalid bridge message" },
      { err: "invalid bridge message" },
      { err: "invalid bridge message" },
      { err: "event tessary://drag-drop may only be sent by the application" },
      { err: "event tessary://window-closed may only be sent by the application" },
    ]);
    // Bytes in place of the arguments object keep the framework's own text.
    const bytesPayload = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.tessaryTest.invoke("file_exists", new Uint8Array([1, 2])).then(done, (error) => done(String(error)));`,
    );
    assert.equal(bytesPayload, "command file_exists expected a value for key path but the IPC call used a bytes payload");
    assert.deepEqual(await app.invoke("get_active_jobs"), [], "the application goes on");
  } finally {
    await app.stop();
  }
});
