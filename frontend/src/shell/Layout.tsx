// The main layout while a card is open: the sidebar and the current view.
import { useAtomValue } from "jotai";
import { Suspense, useEffect } from "react";
import { ErrorBoundary } from "../components/errors/ErrorBoundary";
import { Loader } from "../components/Loader";
import { AutomationProbe } from "../testing/AutomationProbe";
import { preloadView, viewComponent } from "../views/registry";
import { AutomaticBackup } from "../views/saves/AutomaticBackup";
import { ZipInstallOverlay } from "../views/zipInstall/ZipInstallOverlay";
import { Sidebar } from "./Sidebar";
import { whenIdle } from "./idle";
import { currentViewAtom, VIEW_NAMES } from "./views";
import { enableGlobalZipInstallAtom, ZipQuestionDecliner } from "./zipInstall";

function CurrentView() {
  const { view } = useAtomValue(currentViewAtom);
  const View = viewComponent(view);
  return <View />;
}

// The first visit of a view then waits for its reads only, not for its code.
function usePreloadedViews() {
  useEffect(() => {
    const stop = new AbortController();
    whenIdle(stop.signal).then(
      () => VIEW_NAMES.forEach((view) => void preloadView(view).catch(() => undefined)),
      () => undefined,
    );
    return () => stop.abort();
  }, []);
}

function ZipInstall() {
  return useAtomValue(enableGlobalZipInstallAtom) ? <ZipInstallOverlay /> : <ZipQuestionDecliner />;
}

export function Layout() {
  const { view } = useAtomValue(currentViewAtom);
  usePreloadedViews();
  return (
    <div className="layout">
      <AutomaticBackup />
      <ZipInstall />
      <Sidebar />
      <main className="layout__content">
        {/* A fresh boundary per view: an error stays with the view it happened in. */}
        <ErrorBoundary key={view}>
          <Suspense fallback={<Loader fullHeight />}>
            {window.__tessaryAutomation && <AutomationProbe />}
            <CurrentView />
          </Suspense>
        </ErrorBoundary>
      </main>
    </div>
  );
}
