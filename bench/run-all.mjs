// make bench: every benchmark program in turn, its output as it comes, then
// one summary line of the figures whose verdict (the last word of their
// line, "met" or "missed" in either case) was a miss. Exits non-zero on a miss or when a
// program could not run.
import { spawn } from "node:child_process";

const build = process.argv[2] ?? "build";
// The Makefile's virtual display, when there is no display of its own.
const display = process.env.DISPLAY || process.env.WAYLAND_DISPLAY ? [] : ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"];
const windowed = { ...process.env, TESSARY_BINARY: `${build}/tessary` };
const programs = [
  { name: "native", argv: [`${build}/bench/run-benchmarks`] },
  { name: "front end", argv: ["node", "frontend/bench/run.mjs"] },
  { name: "3D device", argv: [...display, "node", "bench/device3d_bench.mjs"], env: windowed },
  { name: "download end to end", argv: [...display, "node", "bench/download_bench.mjs"], env: windowed },
  { name: "page bridge bytes", argv: [...display, "node", "bench/bridge_bytes_bench.mjs"], env: windowed },
  { name: "Cores view", argv: [...display, "node", "bench/cores_bench.mjs"], env: windowed },
  { name: "Screenshots view", argv: [...display, "node", "bench/screenshots_bench.mjs"], env: windowed },
];

let met = 0;
const missed = [];
const failed = [];

function run({ name, argv, env }) {
  const missesBefore = missed.length;
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { env: env ?? process.env, stdio: ["ignore", "pipe", "inherit"] });
    let pending = "";
    let section = name;
    const take = (line) => {
      console.log(line);
      if (line.startsWith("== ")) section = line.slice(3);
      const verdict = line.trimEnd().split(/\s+/).pop().toLowerCase();
      if (verdict === "met") met++;
      if (verdict === "missed") missed.push(`${section}: ${line.trim().replace(/\s+missed$/i, "")}`);
    };
    child.stdout.on("data", (chunk) => {
      pending += chunk;
      const lines = pending.split("\n");
      pending = lines.pop();
      lines.forEach(take);
    });
    child.on("error", () => {
      failed.push(name);
      resolve();
    });
    child.on("close", (code) => {
      if (pending) take(pending);
      // A miss also ends a program with a failure; only a failure without one is reported apart.
      if (code !== 0 && missed.length === missesBefore) failed.push(name);
      resolve();
    });
  });
}

for (const program of programs) await run(program);
console.log(
  `== summary: ${met + missed.length} figures with a target, ${missed.length} missed` +
    (missed.length ? `: ${missed.join("; ")}` : "") +
    (failed.length ? `; could not run: ${failed.join(", ")}` : ""),
);
process.exit(missed.length || failed.length ? 1 : 0);
