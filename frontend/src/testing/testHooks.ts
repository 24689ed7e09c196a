// What the end-to-end tests reach in the page; installed only when the
// window is driven by WebDriver.
import type { Atom } from "jotai";
import { openPocketFolder, readBinaryFile } from "../bridge/commands";
import { emit, invoke, listen, postMessage } from "../bridge/native";
import { installedCoresSelector } from "../state/readers";
import { connectByHand } from "../shell/connection";
import { setPocketPath } from "../state/card";
import { automationProbeAtom, type Probe } from "./AutomationProbe";
import { TessaryConfigSelector } from "../state/config";
import { appStore } from "../state/store";
import { measureBytePaths, measurePlatformImages } from "./benchHooks";

const readers: Record<string, Atom<unknown>> = {
  config: TessaryConfigSelector,
  installedCores: installedCoresSelector,
};

const followed = new Map<string, unknown[]>();

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

const hooks = {
  measureBytePaths,
  measurePlatformImages,
  invoke,
  listen,
  emit,
  // One message as the page's bridge would send it, malformed or not.
  post: postMessage,
  // Opens a card as the connect screen does.
  async openCard(path: string) {
    const root = await openPocketFolder(path);
    setPocketPath(root);
    return root;
  },
  // The connect button's way, with the folder given instead of picked.
  connectWith: (path: string) => connectByHand(() => openPocketFolder(path)),
  probe(probe: Probe | null) {
    appStore.set(automationProbeAtom, probe);
  },
  read: (name: string) => appStore.get(readers[name]),
  // Keeps a reader mounted and records every value it gives.
  follow(name: string) {
    const values: unknown[] = [];
    followed.set(name, values);
    const record = async () => values.push(await appStore.get(readers[name]));
    appStore.sub(readers[name], () => void record());
    void record();
  },
  followed: (name: string) => followed.get(name) ?? [],
  // The homebrew game of the emulator's tests, for fixture cards.
  async homebrewRom() {
    const { homebrewRom } = await import("../gameboy/testing/homebrew");
    return Array.from(homebrewRom());
  },
  // Reads a card file through the wrapper and digests it in the page.
  async readAndDigest(path: string) {
    const started = performance.now();
    const bytes = await readBinaryFile(path);
    const read = performance.now() - started;
    return { isUint8Array: bytes instanceof Uint8Array, size: bytes.length, sha256: await sha256Hex(bytes), ms: read };
  },
};

declare global {
  interface Window {
    tessaryTest?: typeof hooks;
  }
}

export function installTestHooks(): void {
  window.tessaryTest = hooks;
}
