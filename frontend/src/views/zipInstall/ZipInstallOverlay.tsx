// The page's side of a zip install: the download of a zip asked for by
// address, the question which of its files to copy, whether older cores may
// be merged into the new one, the copy's progress and the end with its error.
import { useStore } from "jotai";
import { startTransition, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listenTo, send } from "../../bridge/events";
import { useNativeEvent } from "../../components/useNativeEvent";
import type { InstallZipDownloadProgress, InstallZipEvent } from "../../bridge/records";
import { confirmOkCancel, notify } from "../../bridge/services";
import { Modal } from "../../components/Modal";
import { ProgressScreen } from "../../components/progress/ProgressScreen";
import { useFormats } from "../../i18n/useFormats";
import { declineInstall, isInstallQuestion, useZipDownload, useZipQuestions } from "../../state/zipInstall";
import { keepPlatformDataSetting } from "../../state/localSettings";
import { ZipConfirmation } from "./ZipConfirmation";
import { initialAllowedPaths } from "./zipTree";
import "./zipInstall.css";

const REPLACE_QUESTION_DELAY_MS = 200;

type Download = InstallZipDownloadProgress & { running: boolean; cancelling?: boolean };

// One install's dialog: made with its first question, gone at its finish.
type Question = { id: number; event: InstallZipEvent; allowed: string[] | null; answered: boolean };
let questions = 0;

export function ZipInstallOverlay() {
  const { t } = useTranslation("zip_install");
  const { size } = useFormats();
  const store = useStore();
  const [download, setDownload] = useState<Download | null>(null);
  const [state, setState] = useState<InstallZipEvent | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const questionRef = useRef(question);
  questionRef.current = question;

  // Once the zip's files are known its download is over, whatever arrives late.
  const installing = useRef(false);
  // Also the progress that came before the overlay was on screen.
  useZipDownload((payload) => {
    if (!payload) {
      setDownload(null);
    } else if (!installing.current) {
      setDownload((current) => ({ ...payload, running: payload.downloaded !== payload.total_size, cancelling: current?.url === payload.url && current.cancelling }));
    }
  });

  const show = (payload: InstallZipEvent) => {
    installing.current = true;
    setDownload(null);
    startTransition(() => setState(payload));
  };
  // The copy's progress; the questions come below.
  useNativeEvent("install-zip-event", (payload) => {
    if (!isInstallQuestion(payload)) show(payload);
  });

  // Also the one asked before the overlay was on screen.
  useZipQuestions((payload) => {
    // One question per install: a second one while this one is open is not ours to take.
    if (questionRef.current && !questionRef.current.answered) return void declineInstall();
    show(payload);
    const fresh: Question = { id: questions++, event: payload, allowed: null, answered: false };
    questionRef.current = fresh;
    setQuestion(fresh);
    void Promise.resolve(store.get(keepPlatformDataSetting))
      .catch(() => ({ enabled: true }))
      .then(({ enabled }) => {
        const allowed = initialAllowedPaths(payload.files, enabled);
        setQuestion((current) => (current?.event === payload ? { ...current, allowed } : current));
      });
  });

  useNativeEvent("install-zip-finished", (payload) => {
    if (payload?.error) void notify(payload.error, { title: "Error", kind: "error" }).catch(() => undefined);
    installing.current = false;
    setState(null);
    setQuestion(null);
    questionRef.current = null;
    setDownload(null);
  });

  const open = state !== null;
  useEffect(() => {
    if (!open) return;
    let live = true;
    const ask = async (names: string[]) => {
      await new Promise((resolve) => setTimeout(resolve, REPLACE_QUESTION_DELAY_MS));
      const allow = await confirmOkCancel(t("replace.text", { list: names.join(",\n") }), {
        title: t("replace.title"),
        kind: "warning",
        okButtonLabel: t("replace.ok"),
        cancelButtonLabel: t("replace.cancel"),
      }).catch(() => false);
      if (live) await send("replace-confirm-response", { type: "ReplaceConfirmation", allow });
    };
    const stopping = listenTo("replace-confirm-request", (payload) => void ask(payload.previous_core_names));
    return () => {
      live = false;
      void stopping.then((stop) => stop());
    };
  }, [open, t]);

  const answer = (allow: boolean, paths: string[], handleMovedFiles: boolean) => {
    const current = questionRef.current;
    // Only the question on screen, and only once.
    if (!current || current.answered) return;
    const answered = { ...current, answered: true };
    questionRef.current = answered;
    setQuestion(answered);
    void send("install-confirmation", {
      type: "InstallConfirmation",
      paths: allow ? paths : [],
      handle_moved_files: allow && handleMovedFiles,
      allow,
    });
  };

  if (download?.running) {
    // A stalled download would otherwise hold the dialog until its time-out.
    const cancel = () => {
      setDownload((current) => current && { ...current, cancelling: true });
      void send("install-zip-cancel-download", { url: download.url });
    };
    return (
      <Modal className="zip-install zip-install--download">
        <label className="zip-install__download">
          <span className="zip-install__download-url">{download.url}</span>
          <progress max={download.total_size} value={download.downloaded} />
          <span className="zip-install__download-size">
            {size(download.downloaded)} / {size(download.total_size)}
          </span>
        </label>
        <div className="modal__buttons">
          <button type="button" className="zip-install__cancel-download" disabled={download.cancelling} onClick={cancel}>
            {t("cancel_button")}
          </button>
        </div>
      </Modal>
    );
  }
  if (!state) return null;
  if (state.progress) {
    const { max, value } = state.progress;
    return (
      <Modal className="zip-install zip-install--progress">
        <h2 className="modal__title">{state.title}</h2>
        <ProgressScreen percent={max > 0 ? (value / max) * 100 : 0} />
      </Modal>
    );
  }
  return (
    <Modal className="zip-install">
      <h2 className="modal__title">{state.title}</h2>
      {question?.event === state && question.allowed ? (
        <ZipConfirmation
          key={question.id}
          files={state.files}
          initialAllowed={question.allowed}
          answered={question.answered}
          onAnswer={answer}
        />
      ) : (
        <p className="zip-install__scanning">{t("scanning")}</p>
      )}
    </Modal>
  );
}
