// The main layout while a card is open: the sidebar and the current view.
import { useAtomValue } from "jotai";
import { Suspense, useEffect, useState } from "react";
import { ErrorBoundary } from "../components/errors/ErrorBoundary";
import { Loader } from "../components/Loader";
import { currentViewAtom, VIEW_NAMES } from "../state/currentView";
import { enableGlobalZipInstallAtom } from "../state/zipInstall";
import { AutomationProbe } from "../testing/automation";
import { preloadView, viewComponent } from "../views/registry";
import { ReadAhead } from "../views/viewData";
import { AutomaticBackup } from "../views/saves/AutomaticBackup";
import { ZipInstallOverlay } from "../views/zipInstall/ZipInstallOverlay";
import { Sidebar } from "./Sidebar";
import { ZipQuestionDecliner } from "./ZipQuestionDecliner";
import { whenIdle } from "./idle";

function CurrentView() {
  const { view } = useAtomValue(currentViewAtom);
  const View = viewComponent(view);
  return <View />;
}

// The first visit of a view then waits neither for its code nor for the
// reads it needs before it can draw (ReadAhead), once the page is idle.
function usePreloadedViews(): boolean {
  const [idle, setIdle] = useState(false);
  useEffect(() => {
    const stop = new AbortController();
    whenIdle(stop.signal).then(
      () => {
        VIEW_NAMES.forEach((view) => void preloadView(view).catch(() => undefined));
        setIdle(true);
      },
      () => undefined,
    );
    return () => stop.abort();
  }, []);
  return idle;
}

function ZipInstall() {
  return useAtomValue(enableGlobalZipInstallAtom) ? <ZipInstallOverlay /> : <ZipQuestionDecliner />;
}

export function Layout() {
  const { view } = useAtomValue(currentViewAtom);
  const idle = usePreloadedViews();
  return (
    <div className="layout">
      {idle && <ReadAhead views={VIEW_NAMES} />}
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
