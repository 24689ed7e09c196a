// The hand-over between the zip-install overlay and the parts of the page
// that run a zip install of their own. Each such part holds the overlay off
// while it is shown; while anyone holds it, a question nobody asked for is
// declined, so the native task never waits on the card.
import { atom, useSetAtom } from "jotai";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import type { UnlistenFn } from "../bridge/native";
import { listenTo, send } from "../bridge/events";
import type { InstallZipEvent } from "../bridge/records";
import { notify } from "../bridge/services";

export const zipInstallHoldersAtom = atom(0);

// While true, the main layout shows the zip-install overlay.
export const enableGlobalZipInstallAtom = atom((get) => get(zipInstallHoldersAtom) === 0);

export function useHoldGlobalZipInstall(): void {
  const setHolders = useSetAtom(zipInstallHoldersAtom);
  useEffect(() => {
    setHolders((count) => count + 1);
    return () => setHolders((count) => count - 1);
  }, [setHolders]);
}

// The exchanges that answer their own questions right now.
let claims = 0;
export function claimZipExchange(): () => void {
  claims++;
  let released = false;
  return () => {
    if (!released) claims--;
    released = true;
  };
}
export const zipExchangeClaimed = () => claims > 0;

export const declineInstall = () =>
  send("install-confirmation", { type: "InstallConfirmation", paths: [], handle_moved_files: false, allow: false });

export const declineReplace = () =>
  send("replace-confirm-response", { type: "ReplaceConfirmation", allow: false });

export const isInstallQuestion = (event: InstallZipEvent) => Array.isArray(event.files) && !event.progress;

// Answers "no" to every question until stopped, unless an exchange claimed it;
// a dropped zip is refused at once and the user told why.
export function startDecliningZipQuestions(onRefused?: () => void): UnlistenFn {
  let live = true;
  const answering = () => live && !zipExchangeClaimed();
  const stops = Promise.all([
    listenTo("install-zip-event", (payload) => {
      if (!isInstallQuestion(payload) || !answering()) return;
      void declineInstall();
      onRefused?.();
    }),
    listenTo("replace-confirm-request", () => {
      if (answering()) void declineReplace();
    }),
  ]);
  return () => {
    live = false;
    void stops.then((all) => all.forEach((stop) => stop()));
  };
}

export function ZipQuestionDecliner() {
  const { t } = useTranslation("zip_install");
  const refusal = t("not_available");
  useEffect(
    () => startDecliningZipQuestions(() => void notify(refusal, { kind: "warning" }).catch(() => undefined)),
    [refusal],
  );
  return null;
}
