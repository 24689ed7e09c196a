import { useEffect } from "react";
import { runUpdateLoop } from "./updateLoop";

// Runs for as long as the main route is shown in the window "main".
export function UpdateLoop() {
  useEffect(() => {
    const stop = new AbortController();
    void runUpdateLoop(stop.signal);
    return () => stop.abort();
  }, []);
  return null;
}
