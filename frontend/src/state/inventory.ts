// The public core inventory, read by the page itself: the cores with their
// latest release and the platforms with their categories.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { pageHosts } from "../bridge/services";

export type InventoryCore = {
  id: string;
  repository?: { platform?: string; owner?: string; name?: string; funding?: unknown };
  releases: {
    download_url: string;
    core?: { metadata?: { version?: string; date_release?: string; platform_ids?: string[] } };
    updaters?: { previous?: string[] } | null;
  }[];
};
export type InventoryPlatform = { id: string; category?: string };
export type Inventory = { cores: { data: InventoryCore[] }; platforms: { data: InventoryPlatform[] } };

export const hostsAtom = atom(() => pageHosts());

async function fetchJson<T>(host: string, path: string): Promise<T> {
  const url = new URL(path, `${host}/`);
  url.searchParams.set("cache_bust", String(Date.now()));
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.origin}${url.pathname} answered ${response.status}`);
  return (await response.json()) as T;
}

export async function readInventory(host: string): Promise<Inventory> {
  const [cores, platforms] = await Promise.all([
    fetchJson<Inventory["cores"]>(host, "/analogue-pocket/api/v3/cores.json"),
    fetchJson<Inventory["platforms"]>(host, "/analogue-pocket/api/v3/platforms.json"),
  ]);
  // Every core that remains has a latest release.
  return { cores: { ...cores, data: cores.data.filter((core) => core.releases?.length > 0) }, platforms };
}

export const inventoryAtom = atom(async (get) => readInventory((await get(hostsAtom)).inventory));

export const DownloadURLSelectorFamily = atomFamily((coreId: string) =>
  atom(async (get) => {
    const core = (await get(inventoryAtom)).cores.data.find((item) => item.id === coreId);
    return core?.releases[0].download_url ?? null;
  }),
);
