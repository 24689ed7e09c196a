// Writes every file the handheld model loads: its STL parts, the board as
// binary glTF, the room's light prefiltered and the screen glass's mask.
import { BufferGeometry, Mesh, type Object3D } from "three";
import { GLTFExporter } from "three/addons/exporters/GLTFExporter.js";
import { STLExporter } from "three/addons/exporters/STLExporter.js";
import {
  BOARD_FILE,
  ENVIRONMENT_FILE,
  GLASS_MASK_FILE,
  stlFile,
  type StlPart,
} from "../../src/device3d/assetNames.ts";
import { boardScene } from "./board.ts";
import { cachedFile } from "./cache.ts";
import { prefilteredEnvironment } from "./prefilter.ts";
import { glassMask } from "./mask.ts";
import {
  backShell,
  dpad,
  faceButton,
  frontShell,
  powerButton,
  shoulderButton,
  volumeButton,
} from "./parts.ts";

export const PART_BUILDERS: Record<StlPart, () => BufferGeometry> = {
  front: () => frontShell(false),
  front_logo: () => frontShell(true),
  back: backShell,
  dpad,
  convex_button: () => faceButton("convex"),
  concave_button: () => faceButton("concave"),
  shoulder_button: shoulderButton,
  power_button: powerButton,
  volume_button: volumeButton,
};

export function stlBytes(geometry: BufferGeometry): Uint8Array {
  const view = new STLExporter().parse(new Mesh(geometry), { binary: true }) as DataView;
  return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
}

// The exporter reads its own blobs back with FileReader, which Node lacks.
class BlobReader {
  result: ArrayBuffer | null = null;
  onloadend: (() => void) | null = null;
  readAsArrayBuffer(blob: Blob): void {
    void blob.arrayBuffer().then((buffer) => {
      this.result = buffer;
      this.onloadend?.();
    });
  }
}

export async function glbBytes(scene: Object3D): Promise<Uint8Array> {
  const global = globalThis as { FileReader?: unknown };
  global.FileReader ??= BlobReader;
  const result = await new GLTFExporter().parseAsync(scene, { binary: true });
  return new Uint8Array(result as ArrayBuffer);
}

export async function deviceAssets(): Promise<Map<string, Uint8Array>> {
  const files = new Map<string, Uint8Array>();
  for (const [part, build] of Object.entries(PART_BUILDERS) as [StlPart, () => BufferGeometry][])
    files.set(stlFile(part), stlBytes(build()));
  files.set(BOARD_FILE, await glbBytes(boardScene()));
  const sources = ["./prefilter.ts", "./environment.ts", "../../src/device3d/prefiltered.ts"].map(
    (source) => new URL(source, import.meta.url),
  );
  files.set(ENVIRONMENT_FILE, cachedFile(ENVIRONMENT_FILE, sources, () => prefilteredEnvironment()));
  files.set(GLASS_MASK_FILE, glassMask());
  return files;
}
