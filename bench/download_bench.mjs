// install_archive_files end to end in the real window: with a card connected
// and a view open, the page invokes the command with a listener on its
// progress events; the application downloads a 512 MiB file from a loopback
// server, checks it and puts it on the card. Beside it, in each of three
// rounds and from the same server: `curl -o` of the file and `sync` of what it
// wrote. Every write goes to a file of its own after a `sync` of what came
// before, so no write-back lands in another's time. A virtual disk's speed
// drifts from one write to the next (here by up to twice), so each
// round runs the two twice, in mirrored order (ours, curl, curl, ours; the
// next round the other way round), and compares their sums: a drift through
// the round weighs on both alike. Nothing is deleted until the end: on a file
// system that discards freed blocks, the write right after a deletion of a
// gigabyte ran up to a third slower, whichever of the two came first. The
// target holds in every round.
import { spawn } from "node:child_process";
import { loadavg } from "node:os";
import { createServer } from "node:http";
import { join } from "node:path";
import { crc32 } from "node:zlib";
import { makeFixtureCard, start } from "../tests/e2e/harness.mjs";

const SIZE = 512 * 1024 * 1024;
const BLOCK = 1024 * 1024;
const ROUNDS = 3;
const TARGET = 1.15;
const JOB = "bench-download";
// Long enough for a busy machine; a run that takes longer fails with its reason.
const ROUND_LIMIT_MS = 300000;

const load = () => loadavg().map((n) => n.toFixed(1)).join(" ");

// Runs a command without blocking this process, which serves the file.
function shell(command) {
  return new Promise((resolve, reject) => {
    const child = spawn("sh", ["-c", command], { stdio: "ignore" });
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${command} failed (${code})`))));
  });
}

// The served file: one pseudo-random mebibyte, repeated.
const block = Buffer.alloc(BLOCK);
for (let i = 0, state = 0x9e3779b9; i < BLOCK; i++) {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  block[i] = state & 0xff;
}
let fileCrc = 0;
for (let offset = 0; offset < SIZE; offset += BLOCK) fileCrc = crc32(block, fileCrc);

// Plain GET, HEAD and single ranges, as the archive site answers them.
const server = createServer((request, response) => {
  let first = 0;
  let last = SIZE - 1;
  const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? "");
  if (range) {
    first = Number(range[1]);
    if (range[2]) last = Math.min(Number(range[2]), SIZE - 1);
  }
  response.writeHead(range ? 206 : 200, {
    "Accept-Ranges": "bytes",
    "Content-Length": last - first + 1,
    "Content-Type": "application/octet-stream",
    ...(range ? { "Content-Range": `bytes ${first}-${last}/${SIZE}` } : {}),
  });
  if (request.method === "HEAD") return response.end();
  let offset = first;
  const pump = () => {
    while (offset <= last) {
      const at = offset % BLOCK;
      const piece = block.subarray(at, Math.min(BLOCK, at + last + 1 - offset));
      offset += piece.length;
      if (!response.write(piece)) return response.once("drain", pump);
    }
    response.end();
  };
  pump();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const record = (name) => ({
  name,
  path: `Assets/bench/common/${name}`,
  required: true,
  status: { type: "MissingButOnArchive", url: "big.bin", crc32: (fileCrc >>> 0).toString(16).padStart(8, "0"), mtime: null, size: String(SIZE) },
  md5: null,
});

// In the page: the command's time from invoke to reply, when its last byte was
// told, and what reached the page meanwhile.
const INSTALL = `
  const done = arguments[arguments.length - 1];
  const [files, archiveUrl, jobId] = arguments;
  let events = 0, lastUnits = 0, lastByteAt = 0, fsEvents = 0;
  const hooks = window.tessaryTest;
  Promise.all([
    hooks.listen("pocket-fs-event", () => fsEvents++),
    hooks.listen("progress-event::" + jobId, (e) => {
      events++;
      lastUnits = e.payload.complete_units;
      if (lastUnits >= ${SIZE} && !lastByteAt) lastByteAt = performance.now();
    }),
  ]).then((unlisten) => {
    const started = performance.now();
    hooks.invoke("install_archive_files", { files, archiveUrl, turbo: false, jobId }).then(
      () => {
        const replied = performance.now();
        // Events still on their way are counted too.
        setTimeout(() => {
          unlisten.forEach((stop) => stop());
          done({ ms: replied - started, tail: lastByteAt ? replied - lastByteAt : null, events, lastUnits, fsEvents });
        }, 50);
      },
      (err) => done({ err: String(err) }));
  });`;

const card = makeFixtureCard({
  "tessary.json": JSON.stringify({ version: "7.2.1", colour: "indigo", archive_url: null, saves: [], hidden_cores: [], plugins: [] }),
});
let app = null;
let failure = null;
const rounds = [];
try {
  app = await start();
  if ((await app.connect(card.root)) !== card.root) throw new Error("the card did not open");
  // A view without the turning model: a user waiting for a download is elsewhere than home.
  await app.goToView("Palettes");
  await app.call("POST", "/timeouts", { script: ROUND_LIMIT_MS });
  const ours = async (name) => {
    await shell("sync");
    const run = await app.executeAsync(INSTALL, [[record(`big-${name}.bin`)], `${base}/item`, JOB], ROUND_LIMIT_MS + 10000);
    if (run.err) throw new Error(`install_archive_files: ${run.err}`);
    if (run.lastUnits !== SIZE) throw new Error(`the last progress event told ${run.lastUnits} bytes, not ${SIZE}`);
    return run;
  };
  const curl = async (name) => {
    await shell("sync");
    const target = join(card.root, `curl-${name}.bin`);
    const started = performance.now();
    await shell(`curl -s -o '${target}' '${base}/item/big.bin' && sync '${target}'`);
    return (performance.now() - started) / 1000;
  };
  for (let round = 0; round < ROUNDS; round++) {
    const loadAt = load();
    const mine = [];
    const theirs = [];
    const oursFirst = round % 2 === 0;
    for (const [i, turn] of (oursFirst ? ["ours", "curl", "curl", "ours"] : ["curl", "ours", "ours", "curl"]).entries()) {
      if (turn === "ours") mine.push(await ours(`${round}-${i}`));
      else theirs.push(await curl(`${round}-${i}`));
    }
    rounds.push({ mine, theirs, loadAt });
  }
} catch (error) {
  failure = error.message;
} finally {
  await app?.stop().catch(() => undefined);
  server.close();
  card.cleanup();
}

console.log(`== downloads: install_archive_files end to end, 512 MiB, a listening page, ${ROUNDS} rounds`);
let met = rounds.length === ROUNDS && !failure;
const seconds = (values) => values.map((value) => value.toFixed(3)).join(" + ");
for (const [i, { mine, theirs, loadAt }] of rounds.entries()) {
  const mineSeconds = mine.map((run) => run.ms / 1000);
  const ratio = mineSeconds.reduce((a, b) => a + b) / theirs.reduce((a, b) => a + b);
  met &&= ratio <= TARGET;
  const tails = mine.map((run) => (run.tail === null ? "?" : run.tail.toFixed(0))).join(", ");
  const told = mine.map((run) => `${run.events} progress and ${run.fsEvents} file events`).join("; ");
  console.log(
    `  round ${i + 1} (load ${loadAt}): install_archive_files ${seconds(mineSeconds)} s (reply ${tails} ms after the last byte was told; ${told} reached the page), curl -o + sync ${seconds(theirs)} s: ${ratio.toFixed(3)}x`,
  );
}
if (failure) console.log(`  the benchmark stopped: ${failure}`);
console.log(`  ${"install_archive_files / curl -o + sync, every round".padEnd(52)} (target <= ${TARGET}x) ${met ? "met" : "MISSED"}`);
process.exit(met ? 0 : 1);
