// The update loop of the real window against the updater: a loopback https
// release server, updates signed by the minisign tool, and a copy of a test
// build of the application that trusts the tests' key.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeTestCertificate, start } from "./harness.mjs";

const testBinary = process.env.TESSARY_UPDATE_TEST_BINARY;
const testKey = process.env.TESSARY_UPDATE_TEST_KEY;
const skip = !testBinary || !testKey ? "needs the test build of the application and its key" : false;

let dir;
let server;
let port;
const requests = [];
const release = { manifest: null, executable: Buffer.alloc(0) };

function sign(bytes, secretKey) {
  const file = join(dir, "payload");
  writeFileSync(file, bytes);
  execFileSync("minisign", ["-S", "-s", secretKey, "-m", file, "-t", "tessary test"], { stdio: "ignore" });
  return readFileSync(`${file}.minisig`).toString("base64");
}

function publish(executable, signature) {
  release.executable = executable;
  release.manifest = {
    version: "7.3.0",
    notes: "Faster cores",
    pub_date: "2026-12-01T10:00:00Z",
    platforms: { "linux-x86_64": { signature, url: `https://127.0.0.1:${port}/download/tessary` } },
  };
}

before(async () => {
  if (skip) return;
  dir = mkdtempSync(join(tmpdir(), "tessary-self-update-"));
  const { tls } = makeTestCertificate(dir);
  server = createServer(tls, (req, res) => {
    requests.push(req.url);
    if (req.url === "/latest.json") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(release.manifest));
    } else if (req.url === "/download/tessary") {
      res.writeHead(200, { "content-type": "application/octet-stream" });
      res.end(release.executable);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;
});

after(() => {
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Starts a copy of the test build from a folder of its own, so that an
// update replaces the copy; `answers` go to its dialogs.
async function startInstalled(name, answers) {
  const folder = join(dir, name);
  execFileSync("mkdir", ["-p", folder]);
  const installed = join(folder, "tessary");
  copyFileSync(testBinary, installed);
  chmodSync(installed, 0o755);
  const answerFile = join(folder, "answers.json");
  writeFileSync(answerFile, JSON.stringify(answers));
  process.env.TESSARY_BINARY = installed;
  const app = await start({
    env: { TESSARY_AUTOMATION_DIALOG_ANSWERS: answerFile, TESSARY_AUTOMATION_CA_FILE: join(dir, "cert.pem") },
    hosts: { update_manifest: `https://127.0.0.1:${port}/latest.json` },
  });
  return { app, folder, installed, answerFile };
}

async function waitUntil(fn, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!fn()) {
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

function logText(home) {
  const logs = execFileSync("find", [home, "-name", "Tessary.log"]).toString().trim().split("\n").filter(Boolean);
  return logs.map((file) => readFileSync(file, "utf8")).join("\n");
}

test("an update signed with the application's key is offered, installed and started", { skip }, async () => {
  // The new program says how it was started and ends: enough to show the restart ran it.
  const folder = join(dir, "good");
  const marker = join(folder, "restarted-with");
  const next = Buffer.from(`#!/bin/sh\necho "$@" > '${marker}'\n`);
  publish(next, sign(next, testKey));
  const { app, installed, answerFile } = await startInstalled("good", [{ button: "Yes" }]);
  try {
    assert.ok(await waitUntil(() => existsSync(marker)), "the updated program was not started");
    assert.deepEqual(readFileSync(installed), next);
    assert.equal(readFileSync(marker, "utf8").trim(), "--automation");
    // The question was asked (its answer taken) before anything was downloaded.
    assert.deepEqual(JSON.parse(readFileSync(answerFile, "utf8")), []);
    assert.deepEqual(requests.slice(-2), ["/latest.json", "/download/tessary"]);
    assert.deepEqual(readdirSync(folder).sort(), ["answers.json", "restarted-with", "tessary"]);
  } finally {
    await app.stop().catch(() => undefined);
  }
});

test("a tampered update or one signed with another key leaves the application as it is", { skip }, async () => {
  const otherKey = join(dir, "other.key");
  execFileSync("minisign", ["-G", "-W", "-p", join(dir, "other.pub"), "-s", otherKey], { stdio: "ignore" });
  const next = Buffer.from("#!/bin/sh\nexit 0\n");
  const cases = [
    { name: "tampered", served: Buffer.from("#!/bin/sh\nrm -rf /\n"), signature: sign(next, testKey), refusal: "does not match its contents" },
    { name: "other-key", served: next, signature: sign(next, otherKey), refusal: "was signed with key" },
  ];
  for (const { name, served, signature, refusal } of cases) {
    publish(served, signature);
    const before = requests.length;
    const { app, installed } = await startInstalled(name, [{ button: "Yes" }]);
    try {
      assert.ok(await waitUntil(() => requests.slice(before).includes("/download/tessary")), name);
      assert.ok(await waitUntil(() => logText(app.home).includes(refusal)), `${name}: no refusal in the log`);
      assert.deepEqual(readFileSync(installed), readFileSync(testBinary), name);
      // The window is still there and answers.
      assert.equal(await app.title(), "Tessary");
    } finally {
      await app.stop();
    }
  }
});

test("an update the user declines is neither downloaded nor offered again in this run", { skip }, async () => {
  const next = Buffer.from("#!/bin/sh\nexit 0\n");
  publish(next, sign(next, testKey));
  const before = requests.length;
  const { app, installed, answerFile } = await startInstalled("declined", [{ button: "No" }]);
  try {
    assert.ok(await waitUntil(() => JSON.parse(readFileSync(answerFile, "utf8")).length === 0));
    assert.ok(await waitUntil(() => logText(app.home).includes("Update to 7.3.0 available! Date: 2026-12-01T10:00:00Z")));
  } finally {
    await app.stop();
  }
  // Once the run is over it can ask for nothing more: all it asked for is the manifest.
  assert.deepEqual(requests.slice(before), ["/latest.json"]);
  assert.deepEqual(readFileSync(installed), readFileSync(testBinary));
});
