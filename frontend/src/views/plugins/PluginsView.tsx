// The Plugins view: the installed plug-ins with their play and remove
// controls, adding one by its address, and the plug-ins installed cores suggest.
import { useAtom, useAtomValue, useStore } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import type { InstalledPlugin } from "../../bridge/records";
import { Controls, ControlsButton } from "../../components/Controls";
import { ErrorBoundary, shownAddressesAtom } from "../../components/errors/ErrorBoundary";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { bemClass } from "../../components/bem";
import { RichText } from "../../i18n/RichText";
import { AddPluginModal } from "./AddPluginModal";
import { PlayIcon, PluginTile } from "./PluginTile";
import {
  installedPluginsAtom,
  openPluginWindow,
  pluginsRefreshAtom,
  removePlugin,
  runningPluginsAtom,
  suggestedPluginsAtom,
  unapprovedPluginsAtom,
} from "./state";
import "./plugins.css";

// Where the plug-in specification, an example plug-in and the build tools
// live: a setting of this computer; hidden while it is empty.
function SpecificationLine() {
  const { plugin_specification } = useAtomValue(shownAddressesAtom);
  if (!plugin_specification) return null;
  return (
    <p className="plugins__spec">
      <RichText i18nKey="plugins:info" components={{ 1: (chunks) => <Link href={plugin_specification}>{chunks}</Link> }} />
    </p>
  );
}

function PluginItem({ plugin }: { plugin: InstalledPlugin }) {
  const { t } = useTranslation("plugins");
  const store = useStore();
  const running = useAtomValue(runningPluginsAtom).has(plugin.id);
  return (
    <li className="plugins__item">
      <div className="plugins__logo">{plugin.logo_url ? <img src={plugin.logo_url} alt="" /> : plugin.name.slice(0, 1)}</div>
      <div className="plugins__info">
        <div className="plugins__name">
          {plugin.name} <span className="plugins__version">{plugin.version}</span>
        </div>
        <Link className="plugins__address" href={plugin.github_url}>
          {plugin.github_url}
        </Link>
        {plugin.description && <p className="plugins__description">{plugin.description}</p>}
      </div>
      <button
        type="button"
        className={bemClass("plugins", "play", { running })}
        aria-label={plugin.name}
        aria-pressed={running}
        onClick={() => void openPluginWindow(plugin, store).catch((error: unknown) => console.error(error))}
      >
        <PlayIcon />
      </button>
      <button type="button" className="button--danger plugins__remove" onClick={() => void removePlugin(plugin, t("confirm_remove"), store)}>
        {t("remove")}
      </button>
    </li>
  );
}

function InstalledList() {
  const plugins = useAtomValue(installedPluginsAtom);
  const unapproved = useAtomValue(unapprovedPluginsAtom);
  return (
    <>
      {plugins.length > 0 && (
        <ul className="surface plugins__list">
          {plugins.map((plugin) => (
            <PluginItem key={plugin.id} plugin={plugin} />
          ))}
        </ul>
      )}
      {unapproved.length > 0 && (
        <div className="plugins__tiles plugins__tiles--unapproved">
          {unapproved.map((address) => (
            <PluginTile key={address} address={address} />
          ))}
        </div>
      )}
    </>
  );
}

function Suggestions() {
  const rows = useAtomValue(suggestedPluginsAtom);
  if (rows.length === 0) return null;
  return (
    <div className="plugins__suggestions">
      {rows.map(({ core, addresses }) => (
        <div key={core} className="plugins__suggestion">
          <div className="plugins__core">{core}</div>
          <div className="plugins__tiles">
            {addresses.map((address) => (
              <PluginTile key={address} address={address} />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}

export default function PluginsView() {
  const { t } = useTranslation("plugins");
  const [adding, setAdding] = useState(false);
  const [refreshed, refresh] = useAtom(pluginsRefreshAtom);
  return (
    <div className="plugins">
      <Controls>
        <ControlsButton onClick={() => setAdding(true)}>{t("buttons.add")}</ControlsButton>
        <ControlsButton onClick={() => refresh((n) => n + 1)}>{t("buttons.refresh")}</ControlsButton>
      </Controls>
      <div className="page page--medium plugins__body">
        {/* Refresh also takes a failed listing off the screen and tries again. */}
        <ErrorBoundary key={refreshed}>
          <Suspense fallback={<Loader height={96} />}>
            <InstalledList />
          </Suspense>
        </ErrorBoundary>
        <div className="plugins__panel">
          <ErrorBoundary silent>
            <Suspense fallback={null}>
              <Suggestions />
            </Suspense>
          </ErrorBoundary>
          <Suspense fallback={null}>
            <SpecificationLine />
          </Suspense>
        </div>
      </div>
      {adding && <AddPluginModal onClose={() => setAdding(false)} />}
    </div>
  );
}
