import { Suspense, type ReactNode } from "react";
import { QuietBoundary } from "../QuietBoundary";

// A part of the page that reads from outside or may fail on its own: it is
// absent while it loads and when it fails, and takes nothing else with it.
export function Quiet({ children, fallback = null }: { children: ReactNode; fallback?: ReactNode }) {
  return (
    <QuietBoundary>
      <Suspense fallback={fallback}>{children}</Suspense>
    </QuietBoundary>
  );
}
