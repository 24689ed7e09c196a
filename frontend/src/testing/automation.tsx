// The one way into the test helpers for the product: its top layer takes
// them from here and shows them only in the automated window.
import { lazy } from "react";

export { AutomationProbe } from "./AutomationProbe";
export { installTestHooks } from "./testHooks";

// The component gallery and the sections on their own exist for the end-to-end screenshots only.
export const Gallery = lazy(() => import("./Gallery"));
export const SectionHarness = lazy(() => import("./SectionHarness"));
