// The main layout while a card is open: the sidebar and the current view.
import { useAtomValue } from "jotai";
import { Suspense } from "react";
import { ErrorBoundary } from "../components/errors/ErrorBoundary";
import { Loader } from "../components/Loader";
import { AutomationProbe } from "../testing/AutomationProbe";
import { VIEW_COMPONENTS } from "../views/registry";
import { AutomaticBackup } from "../views/saves/AutomaticBackup";
import { ZipInstallOverlay } from "../views/zipInstall/ZipInstallOverlay";
import { Sidebar } from "./Sidebar";
import { currentViewAtom } from "./views";
import { enableGlobalZipInstallAtom, ZipQuestionDecliner } from "./zipInstall";

function CurrentView() {
  const { view } = useAtomValue(currentViewAtom);
  const View = VIEW_COMPONENTS[view];
  return <View />;
}

function ZipInstall() {
  return useAtomValue(enableGlobalZipInstallAtom) ? <ZipInstallOverlay /> : <ZipQuestionDecliner />;
}

export function Layout() {
  const { view } = useAtomValue(currentViewAtom);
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
