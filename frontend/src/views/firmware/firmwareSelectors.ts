// What the Firmware view (and the home view's notice) know about the
// device's firmware: the published releases, the one on the device, and a
// release file waiting at the card root.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { startTransition } from "react";
import { getFirmwareReleaseNotes, getFirmwareVersionsList, listFiles } from "../../bridge/commands";
import { readJSONFile } from "../../bridge/readJSONFile";
import type { FirmwareDetails } from "../../bridge/records";
import { fsWatchTick } from "../../state/ticks";

export const FIRMWARE_LIST_INTERVAL_MS = 3_600_000;
export const DEVICE_FILE = "Analogue_Pocket.json";

// Raised every hour while anything reads the list, and by a retry.
export const firmwareListRefreshAtom = atom(0);
firmwareListRefreshAtom.onMount = (set) => {
  const timer = setInterval(() => startTransition(() => set((n) => n + 1)), FIRMWARE_LIST_INTERVAL_MS);
  return () => clearInterval(timer);
};

// Newest first.
export const firmwareListSelector = atom(async (get) => {
  get(firmwareListRefreshAtom);
  return getFirmwareVersionsList();
});

export const latestFirmwareSelector = atom(async (get) => (await get(firmwareListSelector))[0] ?? null);

export const previousFirmwareListSelector = atom(async (get) => (await get(firmwareListSelector)).slice(1));

// The runtime byte's hex digits: "22" is 2.2, "b3" the third 1.1 beta.
export function firmwareVersionFromByte(byte: number): string {
  const hex = byte.toString(16).toLowerCase();
  if (hex.startsWith("b")) return `1.1-beta-${hex[1] ?? ""}`;
  return `${hex[0]}.${hex[1] ?? "0"}`;
}

type DeviceFile = { firmware: { runtime: { byte: number; build_date: string } } };

export const currentFirmwareVersionSelector = atom(async (get) => {
  get(fsWatchTick(DEVICE_FILE));
  const { firmware } = await readJSONFile<DeviceFile>(DEVICE_FILE);
  return { version: firmwareVersionFromByte(firmware.runtime.byte), build_date: firmware.runtime.build_date };
});

// The newest release's version when the device runs another one.
export const updateAvailableSelector = atom(async (get) => {
  const [latest, current] = await Promise.all([get(latestFirmwareSelector), get(currentFirmwareVersionSelector)]);
  return latest && latest.version !== current.version ? latest.version : null;
});

export type ReleaseDetails = FirmwareDetails & { file_name: string };

export function firmwareFileName(downloadUrl: string | null): string {
  if (!downloadUrl) return "unknown";
  return downloadUrl.split("/").pop() || "unknown";
}

export const releaseDetailsFamily = atomFamily((version: string) =>
  atom(async (): Promise<ReleaseDetails> => {
    const details = await getFirmwareReleaseNotes(version);
    return { ...details, file_name: firmwareFileName(details.download_url) };
  }),
);

// The first ".bin" file directly at the card root: the device installs it at its next start.
export const downloadedFirmwareSelector = atom(async (get) => {
  get(fsWatchTick("/"));
  return (await listFiles("")).find((name) => name.endsWith(".bin")) ?? null;
});
