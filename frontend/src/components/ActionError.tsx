import { useTranslation } from "react-i18next";
import { Tip } from "./Tip";

// A failed action, shown where it happened, with a way to try again.
export function ActionError({ error, onRetry, onDismiss }: { error: string | null; onRetry?: () => void; onDismiss: () => void }) {
  const { t } = useTranslation("error");
  if (!error) return null;
  return (
    <div className="action-error" role="alert">
      <Tip warning>
        <span className="action-error__text">{error}</span>
        <span className="action-error__buttons">
          {onRetry && (
            <button type="button" onClick={onRetry}>
              {t("retry")}
            </button>
          )}
          <button type="button" onClick={onDismiss} className="action-error__dismiss" aria-label="×">
            ×
          </button>
        </span>
      </Tip>
    </div>
  );
}
