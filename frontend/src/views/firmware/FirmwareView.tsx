// The device's firmware: what it runs, a release file waiting on the card,
// the published releases with their notes, and loading one onto the card.
import { useAtomValue, useSetAtom, useStore } from "jotai";
import { Component, Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { deleteFiles, downloadFirmware } from "../../bridge/commands";
import { confirmOkCancel, notify } from "../../bridge/services";
import { fsWatchTick } from "../../state/ticks";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { ProgressBar } from "../../components/progress/ProgressBar";
import { Tip } from "../../components/Tip";
import { RichText } from "../../i18n/RichText";
import { hostsAtom } from "../../state/inventory";
import {
  currentFirmwareVersionSelector,
  downloadedFirmwareSelector,
  firmwareListRefreshAtom,
  latestFirmwareSelector,
  previousFirmwareListSelector,
  releaseDetailsFamily,
} from "./firmwareSelectors";
import { ReleaseNotesBody } from "./ReleaseNotes";
import "./firmware.css";

// A part that could not be read shows why, in place, with a retry.
class PartBoundary extends Component<{ children: ReactNode; onRetry: () => void }, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };
  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }
  retry = () => {
    this.props.onRetry();
    this.setState({ error: null, failed: false });
  };
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="firmware__error" role="alert">
        <pre className="firmware__error-text">{errorMessage(this.state.error)}</pre>
        <button type="button" onClick={this.retry}>
          <RetryLabel />
        </button>
      </div>
    );
  }
}

function RetryLabel() {
  const { t } = useTranslation("error");
  return <>{t("retry")}</>;
}

function CurrentFirmware() {
  const { t } = useTranslation("firmware");
  const { version } = useAtomValue(currentFirmwareVersionSelector);
  return <h1 className="firmware__current">{t("current", { version })}</h1>;
}

// The release file at the card root, or what takes its place.
function CardFile({ downloading }: { downloading: boolean }) {
  const { t } = useTranslation("firmware");
  const store = useStore();
  const file = useAtomValue(downloadedFirmwareSelector);
  const [failure, setFailure] = useState<string | null>(null);

  if (!file) {
    if (downloading) {
      return (
        <div className="firmware__status firmware__status--downloading">
          <span className="firmware__status-text">{t("downloading_firmware")}</span>
          <ProgressBar name="firmware_download" />
        </div>
      );
    }
    return (
      <div className="firmware__status firmware__status--empty">
        <span className="firmware__status-text">{t("no_firmware_loaded")}</span>
      </div>
    );
  }

  const remove = async () => {
    setFailure(null);
    if (!(await confirmOkCancel(t("remove_confirm", { file }), { kind: "warning" }))) return;
    try {
      await deleteFiles([file]);
    } catch (error) {
      setFailure(errorMessage(error));
      // Whatever is left is listed again.
      store.set(fsWatchTick("/"), Date.now());
    }
  };

  return (
    <div className="firmware__status firmware__status--loaded">
      <div className="firmware__status-lines">
        <span className="firmware__status-text">{t("loaded_firmware", { version: file })}</span>
        <span className="firmware__status-info">{t("loaded_firmware_info")}</span>
        {failure && <span className="firmware__status-failure">{failure}</span>}
      </div>
      <button type="button" className="button--danger" onClick={() => void remove()}>
        {t("remove_button")}
      </button>
    </div>
  );
}

function ReleasePicker({ chosen, onChoose }: { chosen: string; onChoose: (version: string) => void }) {
  const { t } = useTranslation("firmware");
  const latest = useAtomValue(latestFirmwareSelector);
  const previous = useAtomValue(previousFirmwareListSelector);
  return (
    <select className="firmware__picker" value={chosen} aria-label={t("options.previous_versions")} onChange={(e) => onChoose(e.target.value)}>
      {latest && <option value={latest.version}>{t("options.latest", { version: latest.version })}</option>}
      {previous.length > 0 && (
        <optgroup label={t("options.previous_versions")}>
          {previous.map((release) => (
            <option key={release.version} value={release.version}>
              {t("options.older", { version: release.version, date: release.publishedAt })}
            </option>
          ))}
        </optgroup>
      )}
    </select>
  );
}

function LoadButton({ version, downloading, onDownload }: { version: string; downloading: boolean; onDownload: () => void }) {
  const { t } = useTranslation("firmware");
  const file = useAtomValue(downloadedFirmwareSelector);
  const details = useAtomValue(releaseDetailsFamily(version));
  if (file || !details.download_url) return null;
  return (
    <button type="button" className="button--primary" disabled={downloading} onClick={onDownload}>
      {t("load_firmware")}
    </button>
  );
}

function ReleaseNotes({ version }: { version: string }) {
  const { t } = useTranslation("firmware");
  const details = useAtomValue(releaseDetailsFamily(version));
  const { firmware } = useAtomValue(hostsAtom);
  const page = `${firmware}/support/pocket/firmware/${encodeURIComponent(version)}`;
  return (
    <article className="firmware__notes">
      <h2 className="firmware__notes-title">{t("release_notes.title", { version: details.version, published: new Date(details.published_at) })}</h2>
      <p className="firmware__notes-from">
        <RichText i18nKey="firmware:release_notes.from" values={{ url: page }} components={{ 1: <Link href={page} /> }} />
      </p>
      <ReleaseNotesBody html={details.release_notes_html} />
    </article>
  );
}

function Releases() {
  const { t } = useTranslation("firmware");
  const store = useStore();
  const latest = useAtomValue(latestFirmwareSelector);
  const [chosen, setChosen] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const version = chosen ?? latest?.version ?? null;

  const download = async () => {
    if (!version || downloading) return;
    setFailure(null);
    setDownloading(true);
    try {
      const details = await store.get(releaseDetailsFamily(version));
      if (!details.download_url) return;
      // Without a published digest nothing can be verified: the check fails.
      const verified = await downloadFirmware(details.download_url, details.file_name, details.md5 ?? "");
      if (!verified) await notify(`${t("verification_failed")}\n\n${t("try_again")}`, { kind: "error" });
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setDownloading(false);
    }
  };

  return (
    <>
      <section className="surface firmware__panel">
        <CardFile downloading={downloading} />
      </section>
      {version && (
        <>
          <div className="firmware__choice">
            <ReleasePicker chosen={version} onChoose={setChosen} />
            <ReleaseBoundary version={version}>
              <Suspense fallback={null}>
                <LoadButton version={version} downloading={downloading} onDownload={() => void download()} />
              </Suspense>
            </ReleaseBoundary>
          </div>
          {failure && <Tip warning>{failure}</Tip>}
          <section className="surface firmware__panel firmware__panel--notes">
            <ReleaseBoundary version={version}>
              <Suspense fallback={<Loader className="firmware__notes-loader" />}>
                <ReleaseNotes version={version} />
              </Suspense>
            </ReleaseBoundary>
          </section>
        </>
      )}
    </>
  );
}

function ReleaseBoundary({ version, children }: { version: string; children: ReactNode }) {
  // The failed read is forgotten, so the retry asks the site again.
  return (
    <PartBoundary key={version} onRetry={() => releaseDetailsFamily.remove(version)}>
      {children}
    </PartBoundary>
  );
}

export default function FirmwareView() {
  const refreshList = useSetAtom(firmwareListRefreshAtom);
  return (
    <div className="page firmware">
      <Suspense fallback={<h1 className="firmware__current firmware__current--loading">&nbsp;</h1>}>
        <CurrentFirmware />
      </Suspense>
      <PartBoundary onRetry={() => refreshList((n) => n + 1)}>
        <Suspense fallback={<Loader className="firmware__notes-loader" />}>
          <Releases />
        </Suspense>
      </PartBoundary>
    </div>
  );
}
