import "./shell/polyfills";
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./components/components.css";
import "./components/layout.css";
import "./components/progress/progress.css";
import "./shell/shell.css";
import { Provider } from "jotai";
import { StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "./bridge/native";
import { Loader } from "./components/Loader";
import { TextProvider } from "./shell/TextProvider";
import { startUp } from "./shell/startup";
import { appStore } from "./state/store";
import { installTestHooks } from "./testing/automation";
import { App } from "./App";

installBridge();
startUp(appStore);
if (window.__tessaryAutomation) installTestHooks();

const root = document.getElementById("root")!;
// A page of the 3D device on its own, for end-to-end tests and benchmarks only.
if (window.__tessaryAutomation && location.pathname === "/__device") {
  void import("./device3d/preview/DevicePreview").then(({ mountDevicePreview }) => mountDevicePreview(root));
} else {
  createRoot(root).render(
    <StrictMode>
      <Provider store={appStore}>
        <Suspense fallback={<Loader fullHeight />}>
          <TextProvider>
            <App />
          </TextProvider>
        </Suspense>
      </Provider>
    </StrictMode>,
  );
}
