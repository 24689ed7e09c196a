// The application's change log in a modal dialog, rendered as Markdown with
// embedded HTML skipped; headings move one level down under a divider.
import { useAtomValue } from "jotai";
import { Suspense, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { prepareChangelog } from "./changelog";
import { changelogSelector } from "./homeSelectors";

const children = ({ children }: { children?: ReactNode }) => children;

const COMPONENTS: Components = {
  h1: (props) => (
    <>
      <hr />
      <h3>{children(props)}</h3>
    </>
  ),
  h2: (props) => <h3>{children(props)}</h3>,
  h3: (props) => <h4>{children(props)}</h4>,
  h4: (props) => <h5>{children(props)}</h5>,
  h5: (props) => <strong>{children(props)}</strong>,
  a: ({ href, children: text }) => <Link href={href}>{text}</Link>,
  img: ({ src, alt }) => <img className="changelog__image" src={typeof src === "string" ? src : undefined} alt={alt ?? ""} />,
};

function ChangelogText() {
  const text = useAtomValue(changelogSelector);
  return (
    <Markdown remarkPlugins={[remarkGfm]} skipHtml components={COMPONENTS}>
      {prepareChangelog(text)}
    </Markdown>
  );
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
