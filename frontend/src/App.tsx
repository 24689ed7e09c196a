import { lazy, Suspense, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { appVersion } from "./bridge/services";
import { Loader } from "./components/Loader";

// The component gallery exists for the end-to-end screenshots only.
const Gallery = lazy(() => import("./testing/Gallery"));

const onHashChange = (change: () => void) => {
  window.addEventListener("hashchange", change);
  return () => window.removeEventListener("hashchange", change);
};

export function App() {
  const { t } = useTranslation("app");
  const [reply, setReply] = useState<string>("");
  const hash = useSyncExternalStore(onHashChange, () => window.location.hash);

  if (window.__tessaryAutomation && hash === "#gallery") {
    return (
      <Suspense fallback={<Loader fullHeight />}>
        <Gallery />
      </Suspense>
    );
  }

  const askVersion = async () => {
    try {
      setReply(`Version ${await appVersion()}`);
    } catch (error) {
      setReply(`Error: ${String(error)}`);
    }
  };

  return (
    <main className="app">
      <h1>{t("app_name")}</h1>
      <button id="ask-version" onClick={askVersion}>
        Show version
      </button>
      <p id="reply">{reply}</p>
    </main>
  );
}
