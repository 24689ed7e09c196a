// The sections of a core's page below its facts: what it supports, its
// platforms, plug-ins, AI report, info.txt and previous versions.
import { useAtomValue, useSetAtom, useStore } from "jotai";
import { Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily } from "../../../state/readers";
import { bemClass } from "../../../components/bem";
import { Details } from "../../../components/Details";
import { Link, webAddress } from "../../../components/Link";
import { shownAddressesAtom } from "../../../components/errors/ErrorBoundary";
import { RichText } from "../../../i18n/RichText";
import { currentViewAtom } from "../../../state/currentView";
import { TessaryConfigSelector } from "../../../state/config";
import { AIScoreSelectorFamily, InventoryCoreSelectorFamily } from "../../../state/inventory";
import type { AICheck } from "../../../state/inventoryRules";
import { githubTokenSetting } from "../../../state/localSettings";
import { OptionalPlatformInfoFamily } from "../../../state/platforms";
import { PluginTile } from "../../plugins/PluginTile";
import { startCoreInstall } from "../coreActions";
import { AIReportEntrySelectorFamily, CoreInfoTxtSelectorFamily, CoreUpdatersJSONSelectorFamily } from "./coreFiles";
import { Quiet } from "./Quiet";
import { encyclopaediaSearch } from "./rules";

export function Section({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section className={`core-details__section ${className ?? ""}`.trim()}>
      <h2 className="core-details__section-title">{title}</h2>
      {children}
    </section>
  );
}

type Framework = {
  sleep_supported?: boolean;
  dock?: { supported?: boolean; analog_output?: boolean };
  hardware?: { cartridge_adapter?: number };
};

export function Supports({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const framework = (useAtomValue(CoreInfoSelectorFamily(coreId)).core.framework ?? {}) as Framework;
  const adapter = framework.hardware?.cartridge_adapter;
  const items = [
    ["save_states_and_sleep", framework.sleep_supported === true],
    ["dock", framework.dock?.supported === true],
    ["dock_dac", framework.dock?.analog_output === true],
    ["cartridges", typeof adapter === "number" && adapter !== -1],
  ] as const;
  return (
    <Section title={t("supports")}>
      <ul className="core-supports">
        {items.map(([key, supported]) => (
          <li key={key} className={bemClass("core-supports", "item", { supported })} data-supported={supported}>
            <span className="core-supports__mark" aria-hidden="true">
              {supported ? "✓" : "✕"}
            </span>
            {t(`supports_items.${key}`)}
          </li>
        ))}
      </ul>
    </Section>
  );
}

function PlatformEntry({ platformId }: { platformId: string }) {
  const { t } = useTranslation("core_info");
  const platform = useAtomValue(OptionalPlatformInfoFamily(platformId));
  const setView = useSetAtom(currentViewAtom);
  if (!platform) {
    return (
      <li className="core-platform core-platform--missing" data-platform={platformId}>
        <span className="core-platform__id">{platformId}</span>
      </li>
    );
  }
  return (
    <li className="core-platform" data-platform={platformId}>
      <span className="core-platform__category">{platform.category}</span>
      <strong className="core-platform__name">{platform.name}</strong>
      <span className="core-platform__maker">{[platform.manufacturer, platform.year].join(", ")}</span>
      <span className="core-platform__actions">
        <Link href={encyclopaediaSearch(platform.name, platform.manufacturer)} className="core-platform__wikipedia">
          {t("platform.wikipedia")}
        </Link>
        <button type="button" className="core-platform__edit" onClick={() => setView({ view: "Platforms", selected: platformId })}>
          {t("platform.edit")}
        </button>
      </span>
    </li>
  );
}

export function Platforms({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const ids = useAtomValue(CoreInfoSelectorFamily(coreId)).core.metadata.platform_ids ?? [];
  return (
    <Section title={t("platforms")}>
      <ul className="core-platforms">
        {ids.map((id) => (
          <Suspense key={id} fallback={<li className="core-platform core-platform--loading" />}>
            <PlatformEntry platformId={id} />
          </Suspense>
        ))}
      </ul>
    </Section>
  );
}

function PluginList({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const updaters = useAtomValue(CoreUpdatersJSONSelectorFamily(coreId));
  const addresses = (updaters?.plugins ?? []).filter((address): address is string => typeof address === "string");
  if (addresses.length === 0) return null;
  return (
    <Section title={t("plugins")}>
      <div className="core-plugins">
        {addresses.map((address) => (
          <Quiet key={address} fallback={<span className="core-plugins__placeholder" />}>
            <PluginTile address={address} />
          </Quiet>
        ))}
      </div>
    </Section>
  );
}

export function Plugins({ coreId }: { coreId: string }) {
  return (
    <Quiet>
      <PluginList coreId={coreId} />
    </Quiet>
  );
}

const checkScore = (check: AICheck) => (check.score === "GuaranteeHuman" ? 0 : (check.score?.SuspectedAi ?? 0));

function AIReportBody({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const entry = useAtomValue(AIReportEntrySelectorFamily(coreId));
  const { ai_report_repository } = useAtomValue(shownAddressesAtom);
  const repository = webAddress(ai_report_repository);
  const sections = Object.entries(entry?.results ?? {}).filter(([, checks]) => Array.isArray(checks) && checks.length > 0);
  return (
    <div className="ai-report">
      {sections.map(([name, checks]) => (
        <div key={name} className="ai-report__section">
          <h4 className="ai-report__heading">{name}</h4>
          {checks.map((check, i) => (
            <div key={`${check.name}-${i}`} className="ai-report__check">
              <div className="ai-report__check-name">
                {check.name} : {t("ai_ness_score", { score: checkScore(check) })}
              </div>
              {(check.output ?? []).length > 0 && (
                <ul className="ai-report__output">
                  {check.output.map((line, j) => (
                    <li key={j}>{line}</li>
                  ))}
                </ul>
              )}
            </div>
          ))}
        </div>
      ))}
      <p className="ai-report__info">
        <RichText
          i18nKey="core_info:ai_report.info"
          components={{ 1: (chunks) => (repository ? <Link href={repository}>{chunks}</Link> : <strong>{chunks}</strong>) }}
        />
      </p>
    </div>
  );
}

function AIReportSection({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const { hide_ai_score } = useAtomValue(TessaryConfigSelector);
  const score = useAtomValue(AIScoreSelectorFamily(coreId));
  if (hide_ai_score === true || score <= 0) return null;
  return (
    <Details title={t("ai_ness_score", { score })}>
      <AIReportBody coreId={coreId} />
    </Details>
  );
}

export function AIReport({ coreId }: { coreId: string }) {
  return (
    <Quiet>
      <AIReportSection coreId={coreId} />
    </Quiet>
  );
}

function InfoText({ coreId }: { coreId: string }) {
  const text = useAtomValue(CoreInfoTxtSelectorFamily(coreId));
  return <pre className="core-details__info-txt">{text}</pre>;
}

export function InfoTxt({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  return (
    <Details title={t("info_txt_title")}>
      <InfoText coreId={coreId} />
    </Details>
  );
}

function VersionPicker({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const store = useStore();
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  const releases = core?.releases ?? [];
  const [chosen, setChosen] = useState(releases[0]?.download_url ?? "");
  if (releases.length === 0) return null;
  const install = async () => {
    const token = (await store.get(githubTokenSetting)).value ?? null;
    await startCoreInstall(coreId, chosen, token);
  };
  return (
    <div className="previous-versions">
      <select className="previous-versions__select" value={chosen} onChange={(event) => setChosen(event.target.value)} aria-label={t("previous_version")}>
        {releases.map((release, i) => (
          <option key={`${release.download_url}-${i}`} value={release.download_url}>
            {release.core?.metadata?.version ?? release.download_url}
          </option>
        ))}
      </select>
      <button type="button" className="button--primary previous-versions__install" onClick={() => void install()}>
        {t("controls.install")}
      </button>
    </div>
  );
}

// Only for a core the inventory knows.
export function PreviousVersions({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  return (
    <Quiet>
      <KnownCore coreId={coreId}>
        <Details title={t("previous_version")}>
          <VersionPicker coreId={coreId} />
        </Details>
      </KnownCore>
    </Quiet>
  );
}

function KnownCore({ coreId, children }: { coreId: string; children: ReactNode }) {
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  return core ? children : null;
}
