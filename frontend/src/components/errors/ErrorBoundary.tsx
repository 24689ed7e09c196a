// Catches what its children throw while rendering (rejected reads of the
// state store included) and shows the error with a way forward: Retry, the
// log folder and, for a broken card file, Repair.
import { atom, useAtomValue } from "jotai";
import { Suspense, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { openLogFolder } from "../../bridge/logFolder";
import { currentViewAtom } from "../../state/currentView";
import { addressesSetting, DEFAULT_ADDRESSES } from "../../state/addresses";
import { errorMessage } from "../../support/errorMessage";
import { FallbackBoundary } from "../FallbackBoundary";
import { Link } from "../Link";
import { Loader } from "../Loader";
import { Tip } from "../Tip";
import { repairableCause } from "./repair";
import { RepairButton } from "./RepairButton";

// The addresses as set, or their defaults when the settings file cannot be read.
export const shownAddressesAtom = atom(async (get) => {
  try {
    return await get(addressesSetting);
  } catch {
    return DEFAULT_ADDRESSES;
  }
});

type Props = {
  children: ReactNode;
  // Shows nothing in place of the children (the repair's own boundary).
  silent?: boolean;
  // What Retry makes read again (see FallbackBoundary).
  onRetry?: () => void;
};

const logUncaught = (error: unknown, info: ErrorInfo) => console.error("Uncaught error:", error, info.componentStack);

export function ErrorBoundary({ children, silent, onRetry }: Props) {
  return (
    <FallbackBoundary
      onError={logUncaught}
      onRetry={onRetry}
      fallback={silent ? null : (error, retry) => <ErrorDisplay error={error} onRetry={retry} />}
    >
      {children}
    </FallbackBoundary>
  );
}

export { errorMessage };

// The tip always shows; it links to the issue tracker only when one is set.
function ReportLink() {
  const { t } = useTranslation("error");
  const { issue_tracker } = useAtomValue(shownAddressesAtom);
  return <Tip>{issue_tracker ? <Link href={issue_tracker}>{t("report")}</Link> : t("report")}</Tip>;
}

function ReportTip() {
  const { t } = useTranslation("error");
  return <Tip>{t("report")}</Tip>;
}

function ErrorDisplay({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const { t } = useTranslation("error");
  const { view, selected } = useAtomValue(currentViewAtom);
  const message = errorMessage(error);
  const stack = error instanceof Error ? error.stack : undefined;
  const cause = repairableCause(error);
  return (
    <div className="error" role="alert">
      <h2 className="error__title">{t("title")}</h2>
      {!message.includes("GitHub rate limit reached") && (
        <Suspense fallback={<ReportTip />}>
          <ReportLink />
        </Suspense>
      )}
      <div className="surface error__report">
        <strong className="error__view">{`${view}: ${selected ?? "null"}`}</strong>
        <pre className="error__message">{message}</pre>
        {stack && <pre className="error__stack">{stack}</pre>}
      </div>
      <div className="error__buttons">
        {cause && (
          <ErrorBoundary silent>
            <Suspense fallback={<Loader />}>
              <RepairButton cause={cause} onRepaired={onRetry} />
            </Suspense>
          </ErrorBoundary>
        )}
        <button type="button" onClick={() => void openLogFolder()}>
          {t("settings:logs.button")}
        </button>
        <button type="button" onClick={onRetry}>
          {t("retry")}
        </button>
      </div>
    </div>
  );
}
