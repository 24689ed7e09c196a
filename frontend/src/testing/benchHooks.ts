// Timings of the byte paths, measured in the page for the benchmarks: the
// wrappers' path, and beside it the transport's floor, the same bytes
// carried by our scheme as a plain asset (fetched from, or posted to, the
// scheme's byte route without any command around them).
import { allPlatformImages, readBinaryFile, saveFile } from "../bridge/commands";

const BYTE_ROUTE = "/__bytes__/";

async function median(runs: number, work: () => Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    await work();
    times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const put = async (bytes: Uint8Array) =>
  (await fetch(BYTE_ROUTE, { method: "POST", body: bytes as Uint8Array<ArrayBuffer> })).text();

// The same bytes fetched from our scheme: posted first, untimed.
async function fetchFloor(runs: number, bytes: Uint8Array): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const token = await put(bytes);
    const started = performance.now();
    await (await fetch(BYTE_ROUTE + token)).arrayBuffer();
    times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// The same bytes posted to our scheme (the blocks left there go after a minute).
const postFloor = (runs: number, bytes: Uint8Array) => median(runs, () => put(bytes));

export async function measureBytePaths(readPath: string, writePath: string, runs: number) {
  const bytes = await readBinaryFile(readPath);
  return {
    size: bytes.length,
    read: await median(runs, () => readBinaryFile(readPath)),
    readFloor: await fetchFloor(runs, bytes),
    write: await median(runs, () => saveFile(writePath, bytes)),
    writeFloor: await postFloor(runs, bytes),
  };
}

export async function measurePlatformImages(runs: number) {
  const images = await allPlatformImages();
  const total = Object.values(images).reduce((size, image) => size + image.length, 0);
  return {
    count: Object.keys(images).length,
    bytes: total,
    read: await median(runs, () => allPlatformImages()),
    readFloor: await fetchFloor(runs, new Uint8Array(total)),
  };
}
