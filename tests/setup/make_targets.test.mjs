// The README's entry points: what `make run` and `make test` do before the
// suites, seen through stand-ins for the package tools and cmake.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";

const ROOT = resolve(import.meta.dirname, "..", "..");

// A folder of stand-in tools that log each call as one line to `calls`.
function standIns(tools) {
  const dir = mkdtempSync(join(tmpdir(), "tessary-tools-"));
  const calls = join(dir, "calls");
  writeFileSync(calls, "");
  for (const [name, body] of Object.entries(tools)) {
    const file = join(dir, name);
    writeFileSync(file, `#!/bin/sh\necho "${name} $*" >> "${calls}"\n${body}\n`);
    chmodSync(file, 0o755);
  }
  return {
    dir,
    calls: () => readFileSync(calls, "utf8").split("\n").filter(Boolean),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// dpkg-query that knows every package as installed except `missing`.
function dpkgQuery(missing = []) {
  return `for p in "$@"; do case "$p" in -*) ;; ${missing.map((m) => `${m}) ;;`).join(" ")} *) echo "$p install ok installed";; esac; done`;
}

function run(command, args, tools, env = {}) {
  const base = { ...process.env };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"]) delete base[name];
  const result = spawnSync(command, args, {
    cwd: ROOT,
    env: { ...base, PATH: `${tools.dir}:${process.env.PATH}`, ...env },
    encoding: "utf8",
  });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

const quietTools = (missing) => ({
  "dpkg-query": dpkgQuery(missing),
  "apt-get": "exit 0",
  npm: "exit 0",
});

test("install-deps asks the package database once and installs only what is missing", () => {
  for (const missing of [[], ["zip"], ["ccache"]]) {
    const tools = standIns(quietTools(missing));
    try {
      run("scripts/install-deps", [], tools);
      const calls = tools.calls();
      assert.equal(calls.filter((c) => c.startsWith("dpkg-query")).length, 1, calls.join("\n"));
      const installs = calls.filter((c) => c.startsWith("apt-get install"));
      assert.deepEqual(installs.length ? [installs[0].split(" ").pop()] : [], missing);
    } finally {
      tools.remove();
    }
  }
});

test("make build configures only when there is no build tree yet", () => {
  const build = mkdtempSync(join(tmpdir(), "tessary-build-"));
  const tools = standIns({ ...quietTools([]), cmake: "exit 0" });
  try {
    run("make", ["--no-print-directory", "build", `BUILD=${build}`, "JOBS=1"], tools);
    assert.ok(tools.calls().some((c) => c.startsWith("cmake -S")), "a fresh tree is configured");
    writeFileSync(join(build, "build.ninja"), "");
    writeFileSync(join(tools.dir, "calls"), "");
    run("make", ["--no-print-directory", "build", `BUILD=${build}`, "JOBS=1"], tools);
    assert.deepEqual(tools.calls().filter((c) => c.startsWith("cmake")), [`cmake --build ${build} -j 1`]);
  } finally {
    tools.remove();
    rmSync(build, { recursive: true, force: true });
  }
});

test("every build goes through the compiler cache with the clone as its base and the folder out of the hash", () => {
  const build = mkdtempSync(join(tmpdir(), "tessary-build-"));
  // A cmake that says which compiler cache settings it was given.
  const tools = standIns({
    ...quietTools([]),
    cmake: 'echo "cache $CCACHE_BASEDIR $CCACHE_NOHASHDIR" >> "$(dirname "$0")/calls"',
    ctest: "exit 0",
    "xvfb-run": "exit 0",
  });
  for (const suffix of ["-asan", "-tsan"]) mkdirSync(build + suffix);
  try {
    for (const target of ["build", "asan", "tsan"]) {
      writeFileSync(join(tools.dir, "calls"), "");
      run("make", ["--no-print-directory", target, `BUILD=${build}`, "JOBS=1"], tools, { CCACHE_BASEDIR: "/elsewhere" });
      const settings = tools.calls().filter((c) => c.startsWith("cache "));
      assert.ok(settings.length > 0, target);
      for (const line of settings) assert.equal(line, `cache ${ROOT} true`, target);
    }
  } finally {
    tools.remove();
    for (const suffix of ["", "-asan", "-tsan"]) rmSync(build + suffix, { recursive: true, force: true });
  }
});

test("make test runs the suites on a virtual display when there is none", () => {
  const tools = standIns(quietTools([]));
  try {
    const headless = run("make", ["-n", "--no-print-directory", "test"], tools);
    assert.match(headless, /xvfb-run -a .*ctest/);
    const shown = run("make", ["-n", "--no-print-directory", "test"], tools, { DISPLAY: ":5" });
    assert.doesNotMatch(shown, /xvfb-run/);
    assert.match(shown, /ctest/);
  } finally {
    tools.remove();
  }
});

test("make asan and make tsan build the native tests alone, each in a folder of its own", () => {
  const tools = standIns(quietTools([]));
  try {
    for (const [target, sanitizer] of [["asan", "address"], ["tsan", "thread"]]) {
      const plan = run("make", ["-n", "--no-print-directory", target, "BUILD=/tmp/b", "JOBS=2"], tools);
      assert.match(plan, new RegExp(`cmake -S \\. -B /tmp/b-${target} .*-DTESSARY_SANITIZE=${sanitizer}`));
      assert.match(plan, new RegExp(`cmake --build /tmp/b-${target} -j 2 --target native_tests`));
      assert.match(plan, new RegExp(`cd /tmp/b-${target} && .*ctest -L native`));
    }
  } finally {
    tools.remove();
  }
});
