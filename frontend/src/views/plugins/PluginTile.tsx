// A plug-in by its repository address: run it when it is installed, else
// install it. The core details page shows a core's plug-ins with it too.
import { useAtomValue, useStore } from "jotai";
import { bemClass } from "../../components/bem";
import { addPlugin, codeHostAtom, installedPluginsAtom, openPluginWindow, runningPluginsAtom } from "./state";

export const DownloadIcon = () => (
  <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
    <path d="M12 4v11m0 0-4.5-4.5M12 15l4.5-4.5M5 19h14" />
  </svg>
);

export const PlayIcon = () => (
  <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" fill="currentColor">
    <path d="M8 5.5v13a1 1 0 0 0 1.5.86l10.2-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5Z" />
  </svg>
);

// The address without the site's own "https://host/" in front.
const shortAddress = (address: string, host: string) =>
  address.replace(new RegExp(`^(?:https?://)?(?:www\\.)?${host.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}/`, "i"), "");

export function PluginTile({ address }: { address: string }) {
  const store = useStore();
  const installed = useAtomValue(installedPluginsAtom).find((plugin) => plugin.github_url === address);
  const running = useAtomValue(runningPluginsAtom);
  const host = useAtomValue(codeHostAtom);
  if (!installed) {
    return (
      <button type="button" className="plugin-tile plugin-tile--install" title={address} onClick={() => void addPlugin(address, store)}>
        <DownloadIcon />
        <span className="plugin-tile__name">{shortAddress(address, host)}</span>
      </button>
    );
  }
  return (
    <button
      type="button"
      className={bemClass("plugin-tile", null, { running: running.has(installed.id) })}
      title={installed.description ?? installed.name}
      onClick={() => void openPluginWindow(installed, store).catch((error: unknown) => console.error(error))}
    >
      {installed.logo_url && <img className="plugin-tile__logo" src={installed.logo_url} alt="" />}
      <span className="plugin-tile__name">{installed.name}</span>
      <span className="plugin-tile__version">{installed.version}</span>
      <PlayIcon />
    </button>
  );
}
