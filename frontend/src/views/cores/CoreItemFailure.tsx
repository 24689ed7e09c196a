// A core card whose files cannot be read: why, in the card's own place, with
// a retry and, for a file the core's release holds, the repair. The Cores and
// Games views both use it, so one broken core never takes a list with it.
import { useStore } from "jotai";
import { createContext, startTransition, Suspense, useContext, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { fsWatchTick } from "../../state/ticks";
import { ErrorBoundary, errorMessage } from "../../components/errors/ErrorBoundary";
import { repairableCause } from "../../components/errors/repair";
import { RepairButton } from "../../components/errors/RepairButton";
import { FallbackBoundary } from "../../components/FallbackBoundary";

type Props = {
  coreId: string;
  // The card paths the card reads: Retry reads them afresh, not the failed reads again.
  paths: readonly string[];
  // The view's own class for the card, beside core-item.
  className?: string;
  children: ReactNode;
};

// The same failed card, drawn by the card's own part for a failure it read
// as a value (`settled`) instead of throwing it to the boundary.
const FailedHere = createContext<(error: unknown) => ReactNode>((error) => {
  throw error;
});
export const useCoreItemFailure = () => useContext(FailedHere);

export function CoreItemBoundary({ coreId, paths, className, children }: Props) {
  const store = useStore();
  const renewPaths = () => {
    const now = Date.now();
    for (const path of paths) store.set(fsWatchTick(path), now);
  };
  // Low priority, as the card watcher renews them: a view that reads the same
  // files (the Updates view, after a repair) keeps what it shows meanwhile
  // instead of falling back to its loader.
  const readAgain = () => startTransition(renewPaths);
  // Read afresh, the failed part draws itself again.
  const failedHere = (error: unknown) => <CoreItemFailure coreId={coreId} error={error} className={className} onRetry={readAgain} />;
  return (
    <FallbackBoundary
      fallback={(error, retry) => {
        // In one transition: drawn again before the paths are read anew, the part would fail again.
        const again = () =>
          startTransition(() => {
            renewPaths();
            retry();
          });
        return <CoreItemFailure coreId={coreId} error={error} className={className} onRetry={again} />;
      }}
    >
      <FailedHere.Provider value={failedHere}>{children}</FailedHere.Provider>
    </FallbackBoundary>
  );
}

function CoreItemFailure({ coreId, error, className, onRetry }: { coreId: string; error: unknown; className?: string; onRetry: () => void }) {
  const { t } = useTranslation();
  const message = errorMessage(error);
  const cause = repairableCause(error);
  return (
    <div className={`core-item core-item--failed ${className ?? ""}`} data-core={coreId} role="alert">
      <div className="core-item__body">
        <div className="core-item__failed-title">
          <strong className="core-item__failed-core">{coreId}</strong>
          <button type="button" className="core-item__retry" onClick={onRetry}>
            {t("error:retry")}
          </button>
        </div>
        <p className="core-item__error" title={message}>
          {message}
        </p>
        {cause && (
          <div className="core-item__repair">
            <ErrorBoundary silent>
              <Suspense fallback={null}>
                <RepairButton cause={cause} onRepaired={onRetry} />
              </Suspense>
            </ErrorBoundary>
          </div>
        )}
      </div>
    </div>
  );
}
