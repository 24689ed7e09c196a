// A core's page in the Cores view: for a core on the card everything its
// files, the inventory and the code host say of it; for one that is only in
// the inventory what those two say. The bar on top installs, updates,
// uninstalls, hides and opens the required files.
import { useAtomValue, useStore } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { installedCoresSelector } from "../../state/readers";
import { ActionError } from "../../components/ActionError";
import { BackButton, Controls, ControlsButton } from "../../components/Controls";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Loader } from "../../components/Loader";
import { useAction } from "../../components/useAction";
import { DownloadURLSelectorFamily } from "../../state/inventory";
import { githubTokenSetting } from "../../state/localSettings";
import { RequiredFilesDialog } from "../fetch/RequiredFilesDialog";
import { RequiredFileInfoSelectorFamily } from "../fetch/requiredFiles";
import { hideCoreAsked, startCoreInstall, uninstallCoreAsked } from "./coreActions";
import { InstalledCore } from "./details/InstalledCore";
import { InventoryCore } from "./details/InventoryCore";
import { Quiet } from "./details/Quiet";
import "./details/details.css";

type Props = { coreId: string; onBack: () => void };

// "Install" or "Update": present only while the inventory has a zip for the core.
function InstallButton({ coreId, label }: { coreId: string; label: string }) {
  const zipUrl = useAtomValue(DownloadURLSelectorFamily(coreId));
  const store = useStore();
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

function RequiredFilesButton({ coreId, onOpen }: { coreId: string; onOpen: () => void }) {
  const { t } = useTranslation("core_info");
  const files = useAtomValue(RequiredFileInfoSelectorFamily(coreId));
  if (files.length === 0) return null;
  return (
    <ControlsButton className="core-page__required-files" onClick={onOpen}>
      {t("controls.required_files")}
    </ControlsButton>
  );
}

export function CorePage({ coreId, onBack }: Props) {
  const { t } = useTranslation("core_info");
  const installed = useAtomValue(installedCoresSelector).includes(coreId);
  const store = useStore();
  const { busy, error, run, dismiss } = useAction();
  const [requiredFilesOpen, setRequiredFilesOpen] = useState(false);
  const openRequiredFiles = () => setRequiredFilesOpen(true);
  const uninstall = () => run(() => uninstallCoreAsked(coreId, t));
  const hide = () =>
    run(async () => {
      if (await hideCoreAsked(coreId, t, store)) onBack();
    });
  return (
    <div className="core-page" data-core-page={coreId} data-installed={installed}>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
        {installed ? (
          <>
            <ControlsButton className="core-page__uninstall" onClick={() => void uninstall()}>
              {t("controls.uninstall")}
            </ControlsButton>
            <Quiet>
              <RequiredFilesButton coreId={coreId} onOpen={openRequiredFiles} />
            </Quiet>
            <Quiet>
              <InstallButton coreId={coreId} label={t("controls.update")} />
            </Quiet>
          </>
        ) : (
          <>
            <ControlsButton className="core-page__hide" onClick={() => void hide()}>
              {t("controls.hide_core")}
            </ControlsButton>
            <Quiet>
              <InstallButton coreId={coreId} label={t("controls.install")} />
            </Quiet>
          </>
        )}
        {busy && <Loader />}
      </Controls>
      <ActionError error={error} onDismiss={dismiss} />
      <div className="page core-details">
        <ErrorBoundary>
          <Suspense fallback={<Loader height={320} />}>
            {installed ? <InstalledCore coreId={coreId} onRequiredFiles={openRequiredFiles} /> : <InventoryCore coreId={coreId} />}
          </Suspense>
        </ErrorBoundary>
      </div>
      {installed && requiredFilesOpen && <RequiredFilesDialog coreId={coreId} onClose={() => setRequiredFilesOpen(false)} />}
    </div>
  );
}
