// One view on its own page, for the end-to-end tests of the views before
// they sit in the main layout. Reachable only in the automated window.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { FallbackBoundary } from "../components/FallbackBoundary";
import { Loader } from "../components/Loader";
import { errorText } from "../components/useAction";

const views: Record<string, LazyExoticComponent<ComponentType>> = {
  Screenshots: lazy(() => import("../views/screenshots/ScreenshotsView")),
  "Save States": lazy(() => import("../views/savestates/SaveStatesView")),
  Palettes: lazy(() => import("../views/palettes/PalettesView")),
  Analogizer: lazy(() => import("../components/crt/AnalogizerConfig").then(({ AnalogizerConfig }) => ({ default: AnalogizerConfig }))),
};

export default function ViewHarness({ name }: { name: string }) {
  const View = views[name];
  if (!View) return <p>No view {name}</p>;
  return (
    <main className="view-harness">
      <FallbackBoundary fallback={(error) => <pre className="view-harness__error">{errorText(error)}</pre>}>
        <Suspense fallback={<Loader fullHeight />}>
          <View />
        </Suspense>
      </FallbackBoundary>
    </main>
  );
}
