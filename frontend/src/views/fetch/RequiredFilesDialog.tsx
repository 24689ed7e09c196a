// A core's required files with their statuses, and their installation as a
// job that can be stopped. The core's details page shows the summary line
// and opens the dialog.
import { useAtomValue, useStore } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { DataSlotFile } from "../../bridge/records";
import { bemClass } from "../../components/bem";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { Modal } from "../../components/Modal";
import { JobsList } from "../../components/progress/JobsList";
import { ProgressBar } from "../../components/progress/ProgressBar";
import { ProgressScreen } from "../../components/progress/ProgressScreen";
import { Tip } from "../../components/Tip";
import { useFormats } from "../../i18n/useFormats";
import { skipAlternateAssetsSelector, TessaryConfigSelector, updateConfig } from "../../state/config";
import {
  REQUIRED_FILES_JOB,
  RequiredFileInfoSelectorFamily,
  sortRequiredFiles,
  statusKey,
  useInstallRequiredFiles,
} from "./requiredFiles";
import "./requiredFiles.css";

const fetchable = (file: DataSlotFile) => file.status.type !== "Exists" && file.status.type !== "NotFound";

export function requiredFilesSummary(files: readonly DataSlotFile[]) {
  const count = files.filter((file) => file.status.type === "Exists").length;
  const complete = files.every((file) => file.status.type === "Exists" || file.status.type === "NotFound");
  return { count, total: files.length, complete, noneThere: count === 0 };
}

// "Required Files: 2 / 3 Files" on the details page; nothing for a core without any.
export function RequiredFilesLine({ coreId, onOpen }: { coreId: string; onOpen: () => void }) {
  const { t } = useTranslation("core_info");
  const files = useAtomValue(RequiredFileInfoSelectorFamily(coreId));
  if (files.length === 0) return null;
  const { count, total, complete, noneThere } = requiredFilesSummary(files);
  return (
    <button type="button" className={bemClass("required-files-line", null, { complete, missing: !complete })} onClick={onOpen}>
      <span>{t("required_files")}:</span>
      <span>{t("required_files_count", { count, total })}</span>
      {noneThere && <span aria-hidden="true">⚠</span>}
    </button>
  );
}

// Shown while the line's list is read.
export const RequiredFilesLineLoading = () => <ProgressBar name="required_files_for_core" />;

export function RequiredFilesDialog({ coreId, onClose }: { coreId: string; onClose: () => void }) {
  const { t } = useTranslation("core_info_required_files");
  const { size } = useFormats();
  const store = useStore();
  const files = sortRequiredFiles(useAtomValue(RequiredFileInfoSelectorFamily(coreId)));
  const { archive_url } = useAtomValue(TessaryConfigSelector);
  const skipAlternates = useAtomValue(skipAlternateAssetsSelector);
  const { installRequiredFiles, percent, message, remainingTime, speed } = useInstallRequiredFiles(REQUIRED_FILES_JOB);
  const [failure, setFailure] = useState<string | null>(null);
  const [running, setRunning] = useState(false);

  const downloadAll = async () => {
    setFailure(null);
    setRunning(true);
    try {
      await installRequiredFiles(files.filter(fetchable), archive_url ?? undefined);
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setRunning(false);
    }
  };

  // A stopped job sends no last event: the call's answer ends the display.
  if (running) {
    return (
      <Modal className="required-files required-files--installing">
        <h2 className="modal__title">{t("title")}</h2>
        <ProgressScreen percent={percent} message={message?.param} remainingTime={remainingTime} speed={speed} />
        <div className="modal__buttons">
          <JobsList jobId={REQUIRED_FILES_JOB} />
        </div>
      </Modal>
    );
  }

  return (
    <Modal className="required-files">
      <h2 className="modal__title">{t("title")}</h2>
      <ul className="required-files__list">
        {files.map((file) => (
          <li
            key={file.path}
            className={bemClass("required-files__file", null, { exists: file.status.type === "Exists", missing: file.status.type !== "Exists" })}
            data-status={file.status.type}
          >
            <span className="required-files__name">{file.name}</span>
            {"size" in file.status && file.status.size !== null && (
              <span className="required-files__size">{size(Number(file.status.size))}</span>
            )}
            <span className="required-files__path">{file.path}</span>
            <span className="required-files__status">{t(`file_status.${statusKey(file.status.type)}`)}</span>
          </li>
        ))}
      </ul>
      {!archive_url && <Tip>{t("no_link_tip")}</Tip>}
      {failure && (
        <p className="required-files__failure" role="alert">
          {failure}
        </p>
      )}
      <label className="required-files__alternates">
        <input
          type="checkbox"
          checked={skipAlternates}
          onChange={(event) => void updateConfig("skipAlternateAssets", event.target.checked, store)}
        />
        <span>{t("skip_alternates_label")}</span>
      </label>
      <div className="modal__buttons">
        <button type="button" onClick={onClose}>
          {t("close")}
        </button>
        {archive_url && (
          <button type="button" className="button--primary required-files__download" onClick={() => void downloadAll()}>
            {t("download_all")}
          </button>
        )}
      </div>
    </Modal>
  );
}
