// The application's change log in a modal dialog, as outside Markdown with a
// divider before each release's first-level heading.
import { useAtomValue } from "jotai";
import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { SafeMarkdown } from "../../components/SafeMarkdown";
import { prepareChangelog } from "./changelog";
import { changelogSelector } from "./homeSelectors";

function ChangelogText() {
  const text = useAtomValue(changelogSelector);
  return <SafeMarkdown text={prepareChangelog(text)} dividers />;
}

export function Changelog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("about");
  return (
    <Modal className="changelog">
      <h2 className="modal__title">{t("whats_new")}</h2>
      <div className="changelog__text">
        <ErrorBoundary>
          <Suspense fallback={<Loader title={t("whats_new")} height={120} />}>
            <ChangelogText />
          </Suspense>
        </ErrorBoundary>
      </div>
      <div className="modal__buttons">
        <button type="button" className="button--primary" onClick={onClose} autoFocus>
          {t("close_changelog")}
        </button>
      </div>
    </Modal>
  );
}
