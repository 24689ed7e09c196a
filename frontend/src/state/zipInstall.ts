// The hand-over between the zip-install overlay and the parts of the page
// that run a zip install of their own. Each such part holds the overlay off
// while it is shown; while anyone holds it, a question nobody asked for is
// declined, so the native task never waits on the card.
import { atom, useStore } from "jotai";
import { useEffect, useRef } from "react";
import type { UnlistenFn } from "../bridge/native";
import type { AppStore } from "./store";
import { listenTo, send } from "../bridge/events";
import type { InstallZipDownloadProgress, InstallZipEvent } from "../bridge/records";

export const zipInstallHoldersAtom = atom(0);

// While true, the main layout shows the zip-install overlay.
export const enableGlobalZipInstallAtom = atom((get) => get(zipInstallHoldersAtom) === 0);

export function useHoldGlobalZipInstall(): void {
  const store = useStore();
  useEffect(() => holdGlobalZipInstall(store), [store]);
}

// The same for a run that may outlive the part that started it; the returned
// function lets go, once.
export function holdGlobalZipInstall(store: AppStore): () => void {
  store.set(zipInstallHoldersAtom, (count) => count + 1);
  let held = true;
  return () => {
    if (held) store.set(zipInstallHoldersAtom, (count) => count - 1);
    held = false;
  };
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

type QuestionHandler = (question: InstallZipEvent) => void;

// The install questions, heard from the page's start. The native task holds
// the card from its question to the answer, so no question may go unheard:
// one that comes while no handler is on screen (the layout still being drawn
// after a card opened, or the overlay and the decliner changing places)
// waits for the next handler. An exchange that claimed them answers itself.
const handlers: QuestionHandler[] = [];
let waiting: InstallZipEvent | null = null;
let hearing = false;

// A download's latest progress, or null once it is over.
type DownloadHandler = (progress: InstallZipDownloadProgress | null) => void;

// The download of a zip asked for by address is heard from the page's start
// too: its progress may come before the overlay listens, and a stalled one
// sends nothing more, so the overlay takes the latest one when it comes (with
// its Cancel). Known until the zip's files are or the install ends, which the
// overlay hears from here too, so it cannot show a download it missed the end of.
const downloadHandlers = new Set<DownloadHandler>();
let lastDownload: InstallZipDownloadProgress | null = null;

export function startHearingZipInstalls(): void {
  if (hearing) return;
  hearing = true;
  const downloadIs = (progress: InstallZipDownloadProgress | null) => {
    if (!progress && !lastDownload) return;
    lastDownload = progress;
    downloadHandlers.forEach((handler) => handler(progress));
  };
  void listenTo("install-zip-download-progress", downloadIs);
  void listenTo("install-zip-event", (payload) => {
    downloadIs(null);
    if (!isInstallQuestion(payload) || zipExchangeClaimed()) return;
    const handler = handlers.at(-1);
    if (handler) handler(payload);
    else waiting = payload;
  });
  // The install ended (declined for a page that went, or failed): nobody is asked any longer.
  void listenTo("install-zip-finished", () => {
    waiting = null;
    downloadIs(null);
  });
}

// Hands the download's progress to `handler` until stopped, the latest one first.
export function followZipDownload(handler: DownloadHandler): () => void {
  startHearingZipInstalls();
  downloadHandlers.add(handler);
  if (lastDownload) handler(lastDownload);
  return () => void downloadHandlers.delete(handler);
}

// Follows with `follow` for as long as a component is on screen; the latest handler is called.
function useFollowing<T>(follow: (handler: (value: T) => void) => () => void, handler: (value: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => follow((value) => latest.current(value)), [follow]);
}

export const useZipDownload = (handler: DownloadHandler): void => useFollowing(followZipDownload, handler);

// Hands the questions to `handler` until stopped, the one that waited first.
export function handleZipQuestions(handler: QuestionHandler): () => void {
  startHearingZipInstalls();
  handlers.push(handler);
  const question = waiting;
  waiting = null;
  if (question) handler(question);
  return () => {
    const index = handlers.lastIndexOf(handler);
    if (index >= 0) handlers.splice(index, 1);
  };
}

// The same for as long as a component is on screen.
export const useZipQuestions = (handler: QuestionHandler): void => useFollowing(handleZipQuestions, handler);

// Answers "no" to every question until stopped, unless an exchange claimed it;
// a dropped zip is refused at once and the user told why.
export function startDecliningZipQuestions(onRefused?: () => void): UnlistenFn {
  let live = true;
  const stopQuestions = handleZipQuestions(() => {
    void declineInstall();
    onRefused?.();
  });
  const stopReplace = listenTo("replace-confirm-request", () => {
    if (live && !zipExchangeClaimed()) void declineReplace();
  });
  return () => {
    live = false;
    stopQuestions();
    void stopReplace.then((stop) => stop());
  };
}
