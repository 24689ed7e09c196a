import { lazy, Suspense, useSyncExternalStore } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { Loader } from "./components/Loader";
import { MainApp } from "./shell/MainApp";
import { Gallery, SectionHarness } from "./testing/automation";

const PluginWindow = lazy(() => import("./views/plugins/PluginWindow"));

const onHashChange = (change: () => void) => {
  window.addEventListener("hashchange", change);
  return () => window.removeEventListener("hashchange", change);
};

function NoSuchPage() {
  return <p className="no-such-page">404: No such page!</p>;
}

export function AppRoutes() {
  return (
    <Routes>
      {/* The window opens the entry page by its file name. */}
      <Route path="/" element={<MainApp />} />
      <Route path="/index.html" element={<MainApp />} />
      <Route
        path="/plugin/:id"
        element={
          <Suspense fallback={<Loader fullHeight />}>
            <PluginWindow />
          </Suspense>
        }
      />
      <Route path="*" element={<NoSuchPage />} />
    </Routes>
  );
}

export function App() {
  const hash = useSyncExternalStore(onHashChange, () => window.location.hash);
  if (window.__tessaryAutomation && hash === "#gallery") {
    return (
      <Suspense fallback={<Loader fullHeight />}>
        <Gallery />
      </Suspense>
    );
  }

  if (window.__tessaryAutomation && hash.startsWith("#section=")) {
    return (
      <Suspense fallback={<Loader fullHeight />}>
        <SectionHarness address={decodeURIComponent(hash.slice("#section=".length))} />
      </Suspense>
    );
  }
  return (
    <BrowserRouter>
      <AppRoutes />
    </BrowserRouter>
  );
}
