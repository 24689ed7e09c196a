import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "./bridge/native";
import { App } from "./App";

installBridge();
const root = document.getElementById("root")!;
// A page of the 3D device on its own, for end-to-end tests and benchmarks only.
if (window.__tessaryAutomation && location.pathname === "/__device") {
  void import("./device3d/preview/DevicePreview").then(({ mountDevicePreview }) => mountDevicePreview(root));
} else {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
