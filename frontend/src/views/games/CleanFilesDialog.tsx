// The junk files other systems leave under "Assets", and their removal.
import { useAtomValue } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { deleteFiles } from "../../bridge/commands";
import { CleanableFilesSelectorFamily } from "../../state/readers";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { confirmOkCancel } from "../../bridge/services";
import { pocketPathAtom } from "../../state/card";
import { shownCleanablePath } from "./gamesLogic";

function CleanFiles({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("clean_files");
  const files = useAtomValue(CleanableFilesSelectorFamily("Assets"));
  const root = useAtomValue(pocketPathAtom);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const remove = async () => {
    const count = t("files_found", { count: files.length });
    if (!(await confirmOkCancel(`${count}\n\n${t("delete_files_button")}?`, { title: t("title"), kind: "warning" }))) return;
    setDeleting(true);
    setError(null);
    try {
      await deleteFiles(files);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setDeleting(false);
    }
  };
  return (
    <>
      <h2 className="modal__title">{t("title")}</h2>
      <p className="clean-files__count">{t("files_found", { count: files.length })}</p>
      {files.length > 0 && (
        <ul className="clean-files__list">
          {files.map((file) => (
            <li key={file} className="clean-files__file">
              {shownCleanablePath(file, root)}
            </li>
          ))}
        </ul>
      )}
      {error && (
        <div role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
      <div className="modal__buttons">
        {deleting ? (
          <Loader />
        ) : (
          <>
            {files.length > 0 && (
              <button type="button" className="clean-files__delete" onClick={() => void remove()}>
                {t("delete_files_button")}
              </button>
            )}
            <button type="button" onClick={onClose}>
              {t("close_button")}
            </button>
          </>
        )}
      </div>
    </>
  );
}

export function CleanFilesDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal className="clean-files">
      <CleanFiles onClose={onClose} />
    </Modal>
  );
}
