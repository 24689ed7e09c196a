// Timings of the byte paths, measured in the page for the benchmarks: the
// wrappers' path, and the JSON path of numbers that came before it.
import { allPlatformImages, readBinaryFile, saveFile } from "../bridge/commands";
import { postMessage } from "../bridge/native";

function envelopeValue(reply: unknown): unknown {
  const envelope = JSON.parse(reply as string) as { ok?: unknown; err?: unknown };
  if ("err" in envelope) throw envelope.err;
  return envelope.ok;
}

// Invokes without taking bytes out of band: they come and go as numbers.
async function invokeAsNumbers(cmd: string, args: unknown): Promise<unknown> {
  return envelopeValue(await postMessage({ kind: "invoke", cmd, args }));
}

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

// The reference path takes seconds a run, so it runs fewer times.
export async function measureBytePaths(readPath: string, writePath: string, runs: number, referenceRuns: number) {
  const bytes = await readBinaryFile(readPath);
  const numbers = Array.from(bytes);
  return {
    size: bytes.length,
    read: await median(runs, () => readBinaryFile(readPath)),
    readAsNumbers: await median(referenceRuns, async () =>
      Uint8Array.from((await invokeAsNumbers("read_binary_file", { path: readPath })) as number[]),
    ),
    write: await median(runs, () => saveFile(writePath, bytes)),
    writeAsNumbers: await median(referenceRuns, () =>
      invokeAsNumbers("save_file", { path: writePath, buffer: numbers }),
    ),
  };
}

export async function measurePlatformImages(runs: number, referenceRuns: number) {
  const images = await allPlatformImages();
  return {
    count: Object.keys(images).length,
    read: await median(runs, () => allPlatformImages()),
    readAsNumbers: await median(referenceRuns, async () => {
      const reply = (await invokeAsNumbers("all_platform_images", {})) as Record<string, number[]>;
      return Object.fromEntries(Object.entries(reply).map(([id, list]) => [id, Uint8Array.from(list)]));
    }),
  };
}
