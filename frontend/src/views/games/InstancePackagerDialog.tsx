// Builds instance JSON files for the cores that describe them, and keeps a
// log of what each run wrote or skipped while the dialog is open.
import { atom, useAtomValue } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { listInstancePackageableCores, runPackagerForCore } from "../../bridge/commands";
import { CoreAuthorImageSelectorFamily } from "../../state/deviceImages";
import { useNativeEvent } from "../../components/useNativeEvent";
import { CoreInfoSelectorFamily } from "../../state/readers";
import type { InstancePackagerEvent } from "../../bridge/records";
import { fsWatchTick } from "../../state/ticks";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { QuietBoundary } from "../cores/QuietBoundary";

export const instancePackagerCoresListSelector = atom(async (get) => {
  get(fsWatchTick("Cores"));
  return listInstancePackageableCores();
});

function TagDetails({ coreId }: { coreId: string }) {
  const icon = useAtomValue(CoreAuthorImageSelectorFamily(coreId));
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  return (
    <>
      <img className="packager__icon" src={icon} width={36} height={36} alt="" />
      <span className="packager__author">{info.core.metadata.author}</span>
      <strong className="packager__name">{info.core.metadata.shortname ?? coreId}</strong>
    </>
  );
}

// A core that can be packaged; its name alone while its files cannot be read.
function PackagerTag({ coreId, onRun }: { coreId: string; onRun: (coreId: string) => void }) {
  const plain = <strong className="packager__name">{coreId}</strong>;
  return (
    <button type="button" className="packager__tag" data-core={coreId} onClick={() => onRun(coreId)}>
      <QuietBoundary fallback={plain}>
        <Suspense fallback={plain}>
          <TagDetails coreId={coreId} />
        </Suspense>
      </QuietBoundary>
    </button>
  );
}

function PackageableCores({ onRun }: { onRun: (coreId: string) => void }) {
  const cores = useAtomValue(instancePackagerCoresListSelector);
  return (
    <div className="packager__cores">
      {cores.map((coreId) => (
        <PackagerTag key={coreId} coreId={coreId} onRun={onRun} />
      ))}
    </div>
  );
}

function PackagerLog({ log }: { log: InstancePackagerEvent[] }) {
  const { t } = useTranslation("instance_json");
  if (log.length === 0) return null;
  return (
    <ul className="packager__log">
      {log.map((entry, index) => (
        <li key={index} className={entry.success ? "packager__entry" : "packager__entry packager__entry--skipped"}>
          {entry.success ? t("wrote_file", { file_name: entry.file_name }) : t("skipped_file", { file_name: entry.file_name })}
        </li>
      ))}
    </ul>
  );
}

function Packager({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("instance_json");
  const [log, setLog] = useState<InstancePackagerEvent[]>([]);
  const [error, setError] = useState<string | null>(null);
  useNativeEvent("instance-packager-event-payload", (payload) => setLog((entries) => [...entries, payload]));
  const run = (coreId: string) => {
    setError(null);
    runPackagerForCore(coreId).catch((failure: unknown) => setError(String(failure)));
  };
  return (
    <>
      <h2 className="modal__title">{t("title")}</h2>
      <p>{t("available_for")}</p>
      <PackageableCores onRun={run} />
      {error && (
        <div role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
      <PackagerLog log={log} />
      <div className="modal__buttons">
        <button type="button" onClick={onClose}>
          {t("close_button")}
        </button>
      </div>
    </>
  );
}

export function InstancePackagerDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal className="packager">
      <Packager onClose={onClose} />
    </Modal>
  );
}
