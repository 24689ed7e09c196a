import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "./bridge/native";
import { App } from "./App";

installBridge();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
