// A core's page in the Cores view: what the lists know of it and the
// actions on it (install, update, uninstall, hide). The full details page
// grows here.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily, installedCoresSelector } from "../../bridge/readers";
import { BackButton, Controls, ControlsButton } from "../../components/Controls";
import { Details } from "../../components/Details";
import { Loader } from "../../components/Loader";
import { Tip } from "../../components/Tip";
import { useAction } from "../../components/useAction";
import {
  DownloadURLSelectorFamily,
  InventoryCoreSelectorFamily,
  UpdateAvailableSelectorFamily,
} from "../../state/inventory";
import { latestVersion } from "../../state/inventoryRules";
import { githubTokenSetting } from "../../state/localSettings";
import { hideCoreAsked, startCoreInstall, uninstallCoreAsked } from "./coreActions";
import { CoreBadges, VersionLine } from "./CoreItemParts";
import { QuietBoundary } from "./QuietBoundary";
import { DisplayModes, InputsDialog, SettingsDialog } from "./settings";

type Props = { coreId: string; onBack: () => void };

function InstallButton({ coreId, label }: { coreId: string; label: string }) {
  const zipUrl = useAtomValue(DownloadURLSelectorFamily(coreId));
  const store = useStore();
  // Not in the inventory: nothing to install from.
  if (!zipUrl) return null;
  const install = async () => {
    const token = (await store.get(githubTokenSetting)).value ?? null;
    await startCoreInstall(coreId, zipUrl, token);
  };
  return (
    <ControlsButton className="core-page__install" onClick={() => void install()}>
      {label}
    </ControlsButton>
  );
}

// Shown only while the inventory has another version than the card.
function UpdateButton({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const update = useAtomValue(UpdateAvailableSelectorFamily(coreId));
  return update ? <InstallButton coreId={coreId} label={t("controls.update")} /> : null;
}

function InstalledFacts({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const { shortname, author, description, platform_ids } = info.core.metadata;
  return (
    <>
      <h1 className="core-page__title">
        {shortname ?? coreId}
        <CoreBadges coreId={coreId} />
      </h1>
      <p className="core-page__id">{coreId}</p>
      {description && <p className="core-page__description">{description}</p>}
      <dl className="core-page__facts">
        <dt>{t("author")}</dt>
        <dd>{author}</dd>
        <dt>{t("version")}</dt>
        <dd>
          <VersionLine coreId={coreId} />
        </dd>
        <dt>{t("platforms")}</dt>
        <dd>{(platform_ids ?? []).join(", ")}</dd>
      </dl>
      <CoreSettingsButtons coreId={coreId} />
      <Details title={t("display_modes_title")}>
        <DisplayModes coreId={coreId} />
      </Details>
    </>
  );
}

function CoreSettingsButtons({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const [open, setOpen] = useState<"inputs" | "settings" | null>(null);
  const close = () => setOpen(null);
  return (
    <div className="core-page__buttons">
      <button type="button" className="core-page__inputs" onClick={() => setOpen("inputs")}>
        {t("inputs")}
      </button>
      <button type="button" className="core-page__settings" onClick={() => setOpen("settings")}>
        {t("settings")}
      </button>
      {open === "inputs" && <InputsDialog coreId={coreId} onClose={close} />}
      {open === "settings" && <SettingsDialog coreId={coreId} onClose={close} />}
    </div>
  );
}

function InventoryFacts({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  if (!core) return <Tip warning>{t("not_in_inventory", { coreName: coreId })}</Tip>;
  const metadata = core.releases[0].core?.metadata;
  return (
    <>
      <h1 className="core-page__title">
        {coreId}
        <CoreBadges coreId={coreId} />
      </h1>
      <dl className="core-page__facts">
        <dt>{t("version")}</dt>
        <dd>{latestVersion(core)}</dd>
        <dt>{t("release_date")}</dt>
        <dd>{metadata?.date_release}</dd>
        <dt>{t("platforms")}</dt>
        <dd>{(metadata?.platform_ids ?? []).join(", ")}</dd>
      </dl>
    </>
  );
}

export function CorePage({ coreId, onBack }: Props) {
  const { t } = useTranslation("core_info");
  const installed = useAtomValue(installedCoresSelector).includes(coreId);
  const store = useStore();
  const { busy, error, run } = useAction();
  const uninstall = () => run(() => uninstallCoreAsked(coreId, t));
  const hide = () =>
    run(async () => {
      if (await hideCoreAsked(coreId, t, store)) onBack();
    });
  return (
    <div className="core-page" data-core-page={coreId}>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
        <QuietBoundary>
          <Suspense fallback={null}>
            {installed ? <UpdateButton coreId={coreId} /> : <InstallButton coreId={coreId} label={t("controls.install")} />}
          </Suspense>
        </QuietBoundary>
        {installed ? (
          <ControlsButton className="core-page__uninstall" onClick={() => void uninstall()}>
            {t("controls.uninstall")}
          </ControlsButton>
        ) : (
          <ControlsButton className="core-page__hide" onClick={() => void hide()}>
            {t("controls.hide_core")}
          </ControlsButton>
        )}
        {busy && <Loader />}
      </Controls>
      {error && (
        <div className="core-page__error" role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
      <div className="core-page__content">
        <Suspense fallback={<Loader />}>{installed ? <InstalledFacts coreId={coreId} /> : <InventoryFacts coreId={coreId} />}</Suspense>
      </div>
    </div>
  );
}
