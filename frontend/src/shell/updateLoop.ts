// Looks for a newer release of the application at start and every 15
// minutes, and installs it when the user agrees. Any failure ends the loop
// for this run, silently.
import {
  askYesNo,
  checkForUpdate,
  downloadAndInstallUpdate,
  log,
  LogLevel,
  restartApp,
  type AvailableUpdate,
} from "../bridge/services";

export const UPDATE_CHECK_INTERVAL_MS = 15 * 60_000;

export type UpdateLoopServices = {
  check: () => Promise<AvailableUpdate | null>;
  ask: (text: string, title: string) => Promise<boolean>;
  install: () => Promise<void>;
  restart: () => Promise<void>;
  log: (message: string) => Promise<void>;
  wait: (ms: number, signal: AbortSignal) => Promise<void>;
};

function waitUnlessAborted(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    }
    signal.addEventListener("abort", done);
  });
}

export const nativeUpdateServices: UpdateLoopServices = {
  check: checkForUpdate,
  ask: (text, title) => askYesNo(text, { title, kind: "info" }),
  install: downloadAndInstallUpdate,
  restart: restartApp,
  log: (message) => log(LogLevel.Info, message),
  wait: waitUnlessAborted,
};

export async function runUpdateLoop(signal: AbortSignal, services: UpdateLoopServices = nativeUpdateServices): Promise<void> {
  // A log line that cannot be written is no reason to stop.
  const info = (message: string) => services.log(message).catch(() => undefined);
  let declined: string | null = null;
  try {
    while (!signal.aborted) {
      await info("Checking for update...");
      const update = await services.check();
      if (update?.available && update.version !== declined) {
        if (signal.aborted) return;
        await info(`Update to ${update.version} available! Date: ${update.date}`);
        const yes = await services.ask(update.body ?? "", `Tessary\nUpdate Available v${update.version}`);
        if (yes) {
          await services.install();
          await services.restart();
          return;
        }
        declined = update.version;
      }
      if (signal.aborted) return;
      await services.wait(UPDATE_CHECK_INTERVAL_MS, signal);
    }
  } catch {
    // Ends the loop until the next start.
  }
}
