// @vitest-environment node
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { afterEach, expect, test, vi } from "vitest";
import { cachedFile } from "./cache.ts";

let folder: string;
afterEach(() => rmSync(folder, { recursive: true, force: true }));

test("a file is made once for its sources, and again when one of them changes", () => {
  folder = mkdtempSync(join(tmpdir(), "device-assets-"));
  const source = join(folder, "source.ts");
  writeFileSync(source, "one");
  const cache = join(folder, "cache");
  const make = vi.fn(() => new Uint8Array([make.mock.calls.length]));
  const read = () => Array.from(cachedFile("light.bin", [pathToFileURL(source)], make, cache));
  expect(read()).toEqual([1]);
  expect(read()).toEqual([1]);
  expect(make).toHaveBeenCalledTimes(1);
  writeFileSync(source, "two");
  expect(read()).toEqual([2]);
  expect(make).toHaveBeenCalledTimes(2);
  // No half-written file is left beside the kept ones.
  expect(readdirSync(cache).every((name) => name.endsWith("-light.bin"))).toBe(true);
});
