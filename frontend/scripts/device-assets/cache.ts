/// <reference types="node" />
// Files that take seconds to make are kept between builds, under a name made
// from the text of every source file that makes them.
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const FOLDER = fileURLToPath(new URL("../../node_modules/.cache/device-assets/", import.meta.url));

export function cachedFile(name: string, sources: URL[], make: () => Uint8Array, folder = FOLDER): Uint8Array {
  const hash = createHash("sha256");
  for (const source of sources) hash.update(readFileSync(source));
  const path = join(folder, `${hash.digest("hex").slice(0, 16)}-${name}`);
  try {
    return new Uint8Array(readFileSync(path));
  } catch {
    const made = make();
    mkdirSync(folder, { recursive: true });
    // Two builds at once each write a whole file of their own.
    const partial = `${path}.${process.pid}`;
    writeFileSync(partial, made);
    renameSync(partial, path);
    return made;
  }
}
