// The plug-ins of the card and of this computer: which addresses the card
// lists, which of them the user approved here, what is installed, what
// installed cores suggest, and which plug-ins have a window open.
import { atom } from "jotai";
import { getAllUpdatersFiles, listAndInstallPlugins, uninstallPlugin } from "../../bridge/commands";
import type { InstalledPlugin } from "../../bridge/records";
import { askYesNo, createWindow, onWindowClosed, pageHosts } from "../../bridge/services";
import { fsWatchTick } from "../../state/ticks";
import { TessaryConfigSelector, updateConfig } from "../../state/config";
import { githubTokenSetting, localSetting } from "../../state/localSettings";
import { listOf, text } from "../../state/settingRules";
import { appStore, type AppStore } from "../../state/store";

// Only addresses approved on this computer are installed: a card's list alone
// never makes this computer download and run code.
export const approvedPluginsSetting = localSetting<string[]>("approved_plugins", [], listOf(text));

export const pluginsRefreshAtom = atom(0);

const cardPluginsAtom = atom(async (get) => (await get(TessaryConfigSelector)).plugins ?? []);

export const installedPluginsAtom = atom(async (get): Promise<InstalledPlugin[]> => {
  get(pluginsRefreshAtom);
  const [listed, approved, token] = await Promise.all([get(cardPluginsAtom), get(approvedPluginsSetting), get(githubTokenSetting)]);
  return listAndInstallPlugins(
    listed.filter((address) => approved.includes(address)),
    token.value,
  );
});

// Addresses the card lists that this computer has not approved yet.
export const unapprovedPluginsAtom = atom(async (get) => {
  const [listed, approved] = await Promise.all([get(cardPluginsAtom), get(approvedPluginsSetting)]);
  return [...new Set(listed.filter((address) => !approved.includes(address)))];
});

// Per core, the addresses of plug-ins its updaters file names that are not installed.
export const suggestedPluginsAtom = atom(async (get) => {
  get(fsWatchTick("Cores"));
  const [updaters, installed] = await Promise.all([getAllUpdatersFiles(), get(installedPluginsAtom)]);
  const have = new Set(installed.map((plugin) => plugin.github_url));
  return Object.entries(updaters)
    .map(([core, file]) => ({ core, addresses: (file.plugins ?? []).filter((address) => !have.has(address)) }))
    .filter(({ addresses }) => addresses.length > 0);
});

export const codeHostAtom = atom(async () => new URL((await pageHosts()).code_hosting).host);

// Approves the address here and appends it to the card's list (once).
export async function addPlugin(address: string, store: AppStore = appStore): Promise<void> {
  await store.set(approvedPluginsSetting, (current) => (current.includes(address) ? current : [...current, address]));
  await updateConfig("plugins", (current) => (current?.includes(address) ? current : [...(current ?? []), address]), store);
}

export async function removePlugin(plugin: InstalledPlugin, message: string, store: AppStore = appStore): Promise<void> {
  if (!(await askYesNo(message, { title: "Warning", kind: "warning" }))) return;
  await uninstallPlugin(plugin.id);
  await updateConfig("plugins", (current) => (current ?? []).filter((address) => address !== plugin.github_url), store);
}

// Plug-ins whose window is open, as far as this window knows.
export const runningPluginsAtom = atom<ReadonlySet<string>>(new Set<string>());

const setRunning = (id: string, running: boolean, store: AppStore) =>
  store.set(runningPluginsAtom, (current) => {
    const next = new Set(current);
    if (running) next.add(id);
    else next.delete(id);
    return next;
  });

const PLUGIN_WINDOW_PREFIX = "plugin-";

// The native side tells this window when another is gone, also one that
// died without a word, so the mark follows the windows that exist.
const following = new WeakSet<AppStore>();
function followWindows(store: AppStore) {
  if (following.has(store)) return;
  following.add(store);
  void onWindowClosed((label) => {
    if (label.startsWith(PLUGIN_WINDOW_PREFIX)) setRunning(label.slice(PLUGIN_WINDOW_PREFIX.length), false, store);
  });
}

export const pluginWindowLabel = (id: string) => `${PLUGIN_WINDOW_PREFIX}${id}`;

// One window per plug-in: while its window exists, another opens nothing.
export async function openPluginWindow(plugin: InstalledPlugin, store: AppStore = appStore): Promise<void> {
  followWindows(store);
  if (store.get(runningPluginsAtom).has(plugin.id)) return;
  setRunning(plugin.id, true, store);
  try {
    await createWindow({
      label: pluginWindowLabel(plugin.id),
      url: `/plugin/${plugin.id}`,
      title: plugin.name,
      width: 600,
      height: 900,
      resizable: true,
      alwaysOnTop: true,
    });
  } catch (error) {
    // A window that is still there keeps its mark.
    if (!String(error).includes("already exists")) {
      setRunning(plugin.id, false, store);
      throw error;
    }
  }
}
