// What the script does before anything is shown: the window's saved state,
// uncaught errors into the log, the window state kept on resize, the
// file-change listeners and the zip install's questions.
import { startFsListeners } from "../state/ticks";
import { currentWindowLabel, log, LogLevel, restoreWindowState, saveWindowState } from "../bridge/services";
import type { AppStore } from "../state/store";
import { errorMessage } from "../support/errorMessage";
import { startHearingZipInstalls } from "../state/zipInstall";

const SAVE_AFTER_RESIZE_MS = 300;

function logError(message: string): void {
  void log(LogLevel.Error, message).catch(() => undefined);
}

export function startUp(store: AppStore): void {
  void restoreWindowState(currentWindowLabel()).catch(() => undefined);

  window.addEventListener("error", (event) => logError(String(event.error?.message ?? event.message)));
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    logError(errorMessage(reason));
  });

  // A resize comes as a stream of events: the state is saved once it settles.
  let saving: ReturnType<typeof setTimeout> | undefined;
  window.addEventListener("resize", () => {
    clearTimeout(saving);
    saving = setTimeout(() => void saveWindowState().catch(() => undefined), SAVE_AFTER_RESIZE_MS);
  });

  void startFsListeners(store);
  startHearingZipInstalls();
}
