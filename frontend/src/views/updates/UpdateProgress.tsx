// The panel of a running core run: its four phases, what is being
// downloaded with the skips, the flying cores, and the report at the end.
import { useAtomValue, useSetAtom, useStore } from "jotai";
import { lazy, Suspense, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { send } from "../../bridge/events";
import { CoreInfoSelectorFamily, CoreMainPlatformIdSelectorFamily } from "../../state/readers";
import type { UpdateEvent } from "../../bridge/records";
import { confirmOkCancel } from "../../bridge/services";
import { Details } from "../../components/Details";
import { OnlyLoadsWhenShown } from "../../components/Grid";
import { Link } from "../../components/Link";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { useFormats } from "../../i18n/useFormats";
import { currentViewAtom } from "../../state/currentView";
import { addressesSetting } from "../../state/addresses";
import { TessaryConfigSelector } from "../../state/config";
import { splitCoreId } from "../../state/inventoryRules";
import { archiveHostAtom } from "../fetch/requiredFiles";
import { FailureBoundary } from "../fetch/FailureBoundary";
import { AuthorImage, CardPlatformImage } from "./UpdatePictures";
import { errorSummary, formatDuration, modelForFile, PHASES, phaseThreeTotals, type PhaseName } from "./updateRun";
import { closeUpdateRun, confirmSkips, type UpdateRun } from "./updateRunStore";

const UpdateScene = lazy(() => import("./UpdateScene"));

type Download = Extract<UpdateEvent, { type: "PhaseThreeDownloadProgressEvent" }>;
type Finish = Extract<UpdateEvent, { type: "Finish" }>;

export function UpdateProgress({ run }: { run: UpdateRun }) {
  const { t } = useTranslation("update");
  const { size } = useFormats();
  const store = useStore();
  const { state, tiles, running } = run;
  const event = state.currentEvent;
  const download = event?.type === "PhaseThreeDownloadProgressEvent" ? event : null;
  const lastCore = state.lastCore ? state.installedCores[state.lastCore] : null;
  const sceneShown = state.phases.one === "in_progress" || state.phases.three === "in_progress";
  const sceneProgress = download ? (download.download_progress ?? 0) : (lastCore?.progress ?? 0);

  return (
    <Modal className="update-run">
      <ol className="update-run__phases">
        {PHASES.map((phase) => (
          <li key={phase} className={`update-run__phase update-run__phase--${state.phases[phase]}`} data-phase={phase}>
            <span className="update-run__phase-text">{t(`phase_status.${phase}.${state.phases[phase]}`, phaseArgs(run, phase, size))}</span>
            {(phase === "one" || phase === "three") && <PhaseErrors errors={state.errors[phase]} />}
          </li>
        ))}
      </ol>

      {run.refusal !== null && (
        <div className="update-run__refusal" role="alert">
          <Tip warning>{t("notices:run_refused", { error: run.refusal })}</Tip>
        </div>
      )}

      {state.phases.two === "in_progress" && (
        <div className="update-run__tiles">
          {Object.entries(tiles).map(([core, tile]) => (
            <div key={core} className="update-run__tile" style={{ left: `${tile.x}%`, top: `${tile.y}%`, opacity: tile.progress }}>
              <CardPlatformOf coreId={core} />
            </div>
          ))}
        </div>
      )}

      {state.phases.one === "in_progress" && state.lastCore && lastCore && (
        <div className="update-run__cores">
          <Bar
            label={t("progress.one", { core_name: state.lastCore, progress: lastCore.progress })}
            fraction={lastCore.progress}
          />
          <div className="update-run__flight">
            {Object.entries(state.installedCores).map(([core, flying]) => (
              <span
                key={core}
                className="update-run__flying"
                style={{ "--progress": flying.progress, "--height": `${flying.height}%`, "--depth": flying.zOffset } as CSSProperties}
              >
                {splitCoreId(core).name}
              </span>
            ))}
          </div>
        </div>
      )}

      {download && running && <DownloadDetails download={download} run={run} />}

      {sceneShown && (
        <div className="update-run__scene">
          <FailureBoundary fallback={() => null}>
            <Suspense fallback={null}>
              <UpdateScene model={modelForFile(download?.file_name)} progress={sceneProgress} />
            </Suspense>
          </FailureBoundary>
        </div>
      )}

      {event?.type === "Finish" && <Report finish={event} />}

      {(state.phases.three === "finished" || !running) && (
        <div className="modal__buttons">
          <button type="button" className="button--primary update-run__close" onClick={() => closeUpdateRun(store)}>
            {t("buttons.close")}
          </button>
        </div>
      )}
    </Modal>
  );
}

function phaseArgs({ state }: UpdateRun, phase: PhaseName, size: (bytes: number) => string): Record<string, unknown> {
  if (phase === "one") return { ...state.one, core_name: state.one.core_name ?? "" };
  if (phase === "three") return { ...state.three, file_bytes: size(state.three.file_bytes), remaining_bytes: size(state.three.remaining_bytes) };
  return {};
}

function PhaseErrors({ errors }: { errors: string[] }) {
  if (errors.length === 0) return null;
  const { count, text } = errorSummary(errors);
  return (
    <div className="update-run__errors" role="alert">
      <span className="update-run__error-count">{count}</span>
      <pre className="update-run__error-text">{text}</pre>
    </div>
  );
}

function Bar({ label, fraction }: { label: string; fraction: number }) {
  const percent = Math.round(Math.min(1, Math.max(0, fraction)) * 100);
  return (
    <div className="update-run__bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div className="update-run__bar-fill" style={{ width: `${percent}%` }} />
      <span className="update-run__bar-label">{label}</span>
    </div>
  );
}

function DownloadDetails({ download, run }: { download: Download; run: UpdateRun }) {
  const { t } = useTranslation("update");
  const { size } = useFormats();
  const store = useStore();
  const { archive_url } = useAtomValue(TessaryConfigSelector);
  const totals = phaseThreeTotals(download);

  const skip = async (kind: "file" | "core") => {
    // Asked once per panel.
    if (!run.skipConfirmed) {
      const warning = kind === "file" ? "buttons.skip_file_warning" : "buttons.skip_core_warning";
      const go = await confirmOkCancel(t(`${warning}.text`), { title: t(`${warning}.title`), kind: "warning" }).catch(() => false);
      if (!go) return;
      confirmSkips(store);
    }
    await send(
      "install_and_update_cores::skip_event",
      kind === "file" ? { type: "File" } : { type: "Core", core_name: download.core_name },
    );
  };

  return (
    <div className="update-run__download">
      <div className="update-run__skips">
        <button type="button" className="update-run__skip-file" onClick={() => void skip("file")}>
          {t("buttons.skip_file")}
        </button>
        <button type="button" className="update-run__skip-core" onClick={() => void skip("core")}>
          {t("buttons.skip_core")}
        </button>
      </div>
      <Suspense fallback={null}>
        <DonationHint archiveUrl={archive_url ?? null} />
      </Suspense>
      <Bar
        label={t("progress.three.file", { file_name: download.file_name, progress: download.download_progress ?? 0 })}
        fraction={download.download_progress ?? 0}
      />
      <Bar label={t("progress.three.total", { progress: totals.fraction, eta: totals.eta })} fraction={totals.fraction} />
      <div className="update-run__figures">
        <span className="update-run__speed">{totals.speed > 0 ? `${size(totals.speed)}/s` : "0B/s"}</span>
        <span>
          {size(download.downloaded_bytes)} / {size(totals.total)}
        </span>
      </div>
    </div>
  );
}

function DonationHint({ archiveUrl }: { archiveUrl: string | null }) {
  const { t } = useTranslation("update");
  const host = useAtomValue(archiveHostAtom);
  const { archive_donation } = useAtomValue(addressesSetting);
  if (!archiveUrl || !archive_donation || !sameHost(archiveUrl, host)) return null;
  return (
    <p className="update-run__donate">
      <Link href={archive_donation}>{t("donate_archive_org")}</Link>
    </p>
  );
}

function sameHost(address: string, host: string): boolean {
  try {
    return new URL(address).host === new URL(host).host;
  } catch {
    return false;
  }
}

function Report({ finish }: { finish: Finish }) {
  const { t } = useTranslation("update");
  const files = Object.values(finish.downloaded_files_per_core).reduce((count, names) => count + names.length, 0);
  return (
    <section className="update-run__report">
      <h2>{t("finish_report.title", { time: formatDuration(finish.total_time / 1000) })}</h2>
      <h3>{t("finish_report.updated", { count: finish.updated_cores.length })}</h3>
      <ReportCores cores={finish.updated_cores} />
      <h3>{t("finish_report.installed", { count: finish.installed_cores.length })}</h3>
      <ReportCores cores={finish.installed_cores} />
      <h3>{t("finish_report.downloaded_files", { count: files })}</h3>
      {Object.entries(finish.downloaded_files_per_core).map(([core, names]) => (
        <Details key={core} title={`${core} (${names.length})`}>
          <ul className="update-run__files">
            {names.map((name) => (
              <li key={name}>{name}</li>
            ))}
          </ul>
        </Details>
      ))}
    </section>
  );
}

function ReportCores({ cores }: { cores: string[] }) {
  return (
    <ul className="update-run__report-cores">
      {cores.map((core) => (
        <li key={core}>
          <OnlyLoadsWhenShown height={52}>
            <FailureBoundary fallback={() => <span>{core}</span>}>
              <Suspense fallback={<span>{core}</span>}>
                <ReportCore coreId={core} />
              </Suspense>
            </FailureBoundary>
          </OnlyLoadsWhenShown>
        </li>
      ))}
    </ul>
  );
}

function ReportCore({ coreId }: { coreId: string }) {
  const setView = useSetAtom(currentViewAtom);
  const store = useStore();
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const open = () => {
    closeUpdateRun(store);
    setView({ view: "Cores", selected: coreId });
  };
  return (
    <button type="button" className="update-run__report-core" onClick={open}>
      <CardPlatformOf coreId={coreId} />
      <span className="update-run__report-name">{splitCoreId(coreId).name}</span>
      <span className="update-run__report-version">{info.core.metadata.version}</span>
      <span className="update-run__report-author">
        <AuthorImage coreId={coreId} />
        {splitCoreId(coreId).author}
      </span>
    </button>
  );
}

function PlatformOf({ coreId }: { coreId: string }) {
  return <CardPlatformImage platformId={useAtomValue(CoreMainPlatformIdSelectorFamily(coreId))} />;
}

function CardPlatformOf({ coreId }: { coreId: string }) {
  return (
    <FailureBoundary fallback={() => <CardPlatformImage platformId={undefined} />}>
      <Suspense fallback={<CardPlatformImage platformId={undefined} />}>
        <PlatformOf coreId={coreId} />
      </Suspense>
    </FailureBoundary>
  );
}
