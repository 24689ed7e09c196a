// .ci/run: the README's test command and the sanitized native tests side by
// side, seen through a stand-in make; either failing fails the run.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";

const ROOT = resolve(import.meta.dirname, "..", "..");

function ciRun(env, extraTools = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tessary-ci-"));
  const calls = join(dir, "calls");
  const tools = {
    // install-deps finds everything installed.
    "dpkg-query": `for p in "$@"; do case "$p" in -*) ;; *) echo "$p install ok installed";; esac; done`,
    make: `echo "make $*" >> "${calls}"
case "$1" in
  test) echo "plain suites ran"; exit "\${FAIL_TEST:-0}" ;;
  asan) [ -z "\${SLOW_ASAN:-}" ] || sleep "\$SLOW_ASAN"; echo "sanitized suites ran"; exit "\${FAIL_ASAN:-0}" ;;
esac`,
    ...extraTools,
  };
  for (const [name, body] of Object.entries(tools)) {
    writeFileSync(join(dir, name), `#!/bin/sh\n${body}\n`);
    chmodSync(join(dir, name), 0o755);
  }
  writeFileSync(calls, "");
  try {
    const result = spawnSync("bash", [".ci/run"], {
      cwd: ROOT,
      env: { ...process.env, PATH: `${dir}:${process.env.PATH}`, ...env },
      encoding: "utf8",
    });
    return { ...result, calls: readFileSync(calls, "utf8").split("\n").filter(Boolean) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("CI runs make test and make asan and fails when either fails", () => {
  const cases = [
    [{}, 0],
    [{ FAIL_TEST: "2" }, 2],
    [{ FAIL_ASAN: "3" }, 3],
    [{ FAIL_TEST: "2", FAIL_ASAN: "3" }, 2],
  ];
  for (const [env, status] of cases) {
    const run = ciRun(env);
    assert.equal(run.status, status, JSON.stringify(env) + run.stderr);
    assert.deepEqual(run.calls.map((c) => c.split(" ")[1]).sort(), ["asan", "test"]);
    assert.match(run.calls.find((c) => c.startsWith("make asan")), /JOBS=\d+/);
    // The sanitized run's output follows the plain one's, under its own heading.
    assert.match(run.stdout, /plain suites ran[\s\S]*=== native tests under AddressSanitizer[^\n]*\nsanitized suites ran/);
    // A failed plain run's end is repeated last, where the tail of a CI log is read.
    const failedTail = /=== make test failed with status 2; the end of its output ===\nplain suites ran\n$/;
    if (env.FAIL_TEST) assert.match(run.stdout, failedTail);
    else assert.doesNotMatch(run.stdout, /make test failed/);
  }
});

test("a sanitized run still going at the time budget is stopped and said so, without failing CI", () => {
  const run = ciRun({ SLOW_ASAN: "30", CI_ASAN_BUDGET_SECONDS: "1" });
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stderr, /make asan was stopped unfinished after \d+ s, at CI's time budget of 1 s/);
  assert.doesNotMatch(run.stdout, /sanitized suites ran/);
});

test("a sanitized run stopped before its session is made is stopped all the same", () => {
  // setsid, slow to start on a busy machine, has not yet made the session the stop is sent to.
  const setsid = spawnSync("sh", ["-c", "command -v setsid"], { encoding: "utf8" }).stdout.trim();
  const run = ciRun({ SLOW_ASAN: "30", CI_ASAN_BUDGET_SECONDS: "1" }, { setsid: `sleep 3; exec ${setsid} "$@"` });
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stderr, /make asan was stopped unfinished/);
  assert.doesNotMatch(run.stdout, /sanitized suites ran/);
  assert.deepEqual(run.calls.map((c) => c.split(" ")[1]), ["test"], "the sanitized run never started");
});
