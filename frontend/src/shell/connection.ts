// Opening the card from the connect screen, the automatic reconnect at start,
// and going back to the connect screen when the card goes away.
import { atom } from "jotai";
import { openPocketFolder } from "../bridge/commands";
import { disconnectPocket, pocketPathAtom, setPocketPath } from "../state/card";
import { reconnectWhenOpenedSetting } from "../state/localSettings";
import { appStore, type AppStore } from "../state/store";
import { currentViewAtom, HOME_VIEW } from "../state/currentView";

// Folders picked by hand that were no card (or a cancelled picker) since the last success.
export const failedConnectAttemptsAtom = atom(0);

// The connect button: `open` asks for a folder and opens it as the card.
export async function connectByHand(open: () => Promise<string | null>, store: AppStore = appStore): Promise<string | null> {
  let root: string | null = null;
  try {
    root = await open();
  } catch (error) {
    console.error("The card folder could not be opened:", error);
  }
  store.set(currentViewAtom, HOME_VIEW);
  setPocketPath(root, store);
  if (!root) {
    store.set(failedConnectAttemptsAtom, (count) => count + 1);
    return null;
  }
  store.set(failedConnectAttemptsAtom, 0);
  const path = root;
  await store.set(reconnectWhenOpenedSetting, (setting) => ({ ...setting, path })).catch((error: unknown) => {
    console.error("The card folder could not be remembered:", error);
  });
  return root;
}

// Once per start: a folder that is no longer a card leaves the connect
// screen as it is, with no tip and no message.
export async function reconnectAtStart(store: AppStore = appStore): Promise<void> {
  let setting;
  try {
    setting = await store.get(reconnectWhenOpenedSetting);
  } catch {
    return;
  }
  if (!setting.enable || !setting.path) return;
  let root: string | null;
  try {
    root = await openPocketFolder(setting.path);
  } catch {
    return;
  }
  // The user may have opened a card by hand meanwhile.
  if (!root || store.get(pocketPathAtom)) return;
  store.set(currentViewAtom, HOME_VIEW);
  setPocketPath(root, store);
}

// The payload of "pocket-connection"; only {connected: true} keeps the card.
export function onPocketConnection(payload: unknown, store: AppStore = appStore): Promise<void> | undefined {
  console.log("disconnected?");
  const connected = typeof payload === "object" && payload !== null && (payload as { connected?: unknown }).connected;
  if (connected === true) return undefined;
  return disconnectPocket(store);
}
