import { useCallback, useState } from "react";
import { errorMessage } from "../support/errorMessage";

// The views' older name of the same thing.
export { errorMessage as errorText };

// Runs a user's action (a save, an export, a delete) and keeps whether it
// is still running and how it failed, for the view to show where it happened.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  }, []);
  const dismiss = useCallback(() => setError(null), []);
  return { busy, error, run, dismiss };
}
