// Catches what its children throw and shows the error in their place, in a
// form the caller draws (a row, a line), with a way to try again.
import type { ReactNode } from "react";
import { FallbackBoundary } from "../FallbackBoundary";
import { errorMessage } from "./ErrorBoundary";

type Props = {
  children: ReactNode;
  fallback: (message: string, retry: () => void) => ReactNode;
  // What a retry makes read again (see FallbackBoundary).
  onRetry?: () => void;
};

export function InlineErrorBoundary({ children, fallback, onRetry }: Props) {
  return (
    <FallbackBoundary onRetry={onRetry} fallback={(error, retry) => fallback(errorMessage(error), retry)}>
      {children}
    </FallbackBoundary>
  );
}
