// The open card: its root as the native side gave it, or null.
import { atom } from "jotai";
import { renewAllFsTicks } from "./ticks";
import { appStore, type AppStore } from "./store";

export const pocketPathAtom = atom<string | null>(null);

// The card configuration read or written for the open card; null makes the
// next read go to the card's file again.
export const configChangesAtom = atom<Record<string, unknown> | null>(null);

// Everything read from the card is read again once a card is opened.
export function setPocketPath(path: string | null, store: AppStore = appStore): void {
  store.set(pocketPathAtom, path);
  if (path) renewAllFsTicks(store);
}

export async function disconnectPocket(store: AppStore = appStore): Promise<void> {
  store.set(pocketPathAtom, null);
  store.set(configChangesAtom, null);
  await new Promise((resolve) => setTimeout(resolve, 50));
}
