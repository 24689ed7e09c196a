// install_archive_files end to end in the real window: the page invokes the
// command with a listener on its progress events, the application downloads
// a 512 MiB file from a loopback server, checks it and puts it on the card.
// Beside it, in the same run and from the same server: `curl -o` of the file
// and `sync` of what it wrote. Rounds alternate the two; figures are medians.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32 } from "node:zlib";
import { start } from "../tests/e2e/harness.mjs";

const SIZE = 512 * 1024 * 1024;
const BLOCK = 1024 * 1024;
const ROUNDS = 3;
const TARGET = 1.15;
const JOB = "bench-download";

const verdict = (met) => (met ? "met" : "MISSED");
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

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

const card = mkdtempSync(join(tmpdir(), "tessary-bench-card-"));
for (const dir of ["Assets", "Cores", "Saves"]) mkdirSync(join(card, dir));
writeFileSync(join(card, "Analogue_Pocket.json"), "{}");
const target = join(card, "Assets/bench/common/big.bin");
const curlTarget = join(card, "curl.bin");
const record = {
  name: "big.bin",
  path: "Assets/bench/common/big.bin",
  required: true,
  status: { type: "MissingButOnArchive", url: "big.bin", crc32: (fileCrc >>> 0).toString(16).padStart(8, "0"), mtime: null, size: String(SIZE) },
  md5: null,
};

const app = await start();
let missed = true;
try {
  if ((await app.invoke("open_pocket_folder", { pocketPath: card })) !== card) throw new Error("the card did not open");
  const ours = [];
  const curl = [];
  let events = 0;
  let lastUnits = 0;
  for (let round = 0; round < ROUNDS; round++) {
    rmSync(target, { force: true });
    const run = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [files, archiveUrl, jobId] = arguments;
       let events = 0, lastUnits = 0;
       window.tessaryTest.listen("progress-event::" + jobId, (e) => { events++; lastUnits = e.payload.complete_units; })
         .then((unlisten) => {
           const started = performance.now();
           window.tessaryTest.invoke("install_archive_files", { files, archiveUrl, turbo: false, jobId }).then(
             () => setTimeout(() => { unlisten(); done({ ms: performance.now() - started, events, lastUnits }); }, 50),
             (err) => done({ err: String(err) }));
         });`,
      [[record], `${base}/item`, JOB],
    );
    if (run.err) throw new Error(run.err);
    ours.push(run.ms / 1000);
    events = run.events;
    lastUnits = run.lastUnits;

    rmSync(curlTarget, { force: true });
    const started = performance.now();
    await shell(`curl -s -o '${curlTarget}' '${base}/item/big.bin' && sync '${curlTarget}'`);
    curl.push((performance.now() - started) / 1000);
  }
  const ratio = median(ours) / median(curl);
  missed = ratio > TARGET;
  console.log("== downloads: install_archive_files end to end, 512 MiB, a listening page");
  console.log(`  ${"install_archive_files (page to reply)".padEnd(52)} ${median(ours).toFixed(3).padStart(9)} s`);
  console.log(`  ${"curl -o, then sync of its file".padEnd(52)} ${median(curl).toFixed(3).padStart(9)} s`);
  console.log(`  ${events} progress events reached the page, the last with ${lastUnits} bytes; medians of ${ROUNDS}`);
  console.log(`  ${"install_archive_files / curl -o + sync".padEnd(52)} ${ratio.toFixed(3).padStart(9)}x (target <= ${TARGET}x) ${verdict(!missed)}`);
} finally {
  await app.stop();
  server.close();
  rmSync(card, { recursive: true, force: true });
}
process.exit(missed ? 1 : 0);
