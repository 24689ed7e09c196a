// The window a plug-in runs in ("/plugin/:id"): its log, and its questions
// with the user's answers. Closing the window is always decided here.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { killPlugin, runPlugin } from "../../bridge/commands";
import { listenTo, send } from "../../bridge/events";
import type { PluginMessage } from "../../bridge/records";
import { askYesNo, destroyWindow, onCloseRequested } from "../../bridge/services";
import { appendLog } from "./pluginLog";
import "./plugins.css";

const KILL_TO_STOP_MS = 250;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function Question({ message, onAnswer }: { message: PluginMessage; onAnswer: (name: string, value: string) => void }) {
  const { t } = useTranslation("plugins");
  const [text, setText] = useState("");
  if (message === "Exit") return <p className="plugin-window__finished">{t("safe_to_close")}</p>;
  if ("Choice" in message) {
    const { name, query, choices } = message.Choice;
    return (
      <div className="plugin-window__question">
        <p className="plugin-window__query">{query}</p>
        <div className="plugin-window__choices">
          {choices.map((choice, i) => (
            <button key={`${i}-${choice}`} type="button" onClick={() => onAnswer(name, choice)}>
              {choice}
            </button>
          ))}
        </div>
      </div>
    );
  }
  const { name, query } = message.Text;
  return (
    <form
      className="plugin-window__question"
      onSubmit={(event) => {
        event.preventDefault();
        onAnswer(name, text);
      }}
    >
      <label className="plugin-window__query" htmlFor="plugin-answer">
        {query}
      </label>
      <div className="plugin-window__text">
        <input id="plugin-answer" type="text" autoFocus value={text} onChange={(event) => setText(event.target.value)} />
        <button type="submit" className="button--primary">
          {t("submit")}
        </button>
      </div>
    </form>
  );
}

export default function PluginWindow() {
  const { t } = useTranslation("plugins");
  const { id = "" } = useParams();
  const [log, setLog] = useState<string[]>([""]);
  const [message, setMessage] = useState<PluginMessage | null>(null);
  const [killSent, setKillSent] = useState(false);
  const started = useRef(false);
  const logPanel = useRef<HTMLPreElement>(null);
  const nearEnd = useRef(true);
  const asking = useRef(false);

  // Both listeners first, then the run: once per window.
  useEffect(() => {
    const stops = [
      listenTo("plugin-log", (text) => {
        const panel = logPanel.current;
        nearEnd.current = !panel || panel.scrollHeight - panel.scrollTop - panel.clientHeight <= 10;
        setLog((lines) => appendLog(lines, text));
      }),
      listenTo("plugin-plugin-message", (next) => setMessage(next)),
    ];
    void Promise.all(stops).then(() => {
      if (started.current) return;
      started.current = true;
      runPlugin(id).catch((error: unknown) => setLog((lines) => appendLog(lines, `\n${String(error)}`)));
    });
    return () => void Promise.all(stops).then((unlisten) => unlisten.forEach((stop) => stop()));
  }, [id]);

  useLayoutEffect(() => {
    const panel = logPanel.current;
    if (panel && nearEnd.current) panel.scrollTop = panel.scrollHeight;
  }, [log]);

  const close = useCallback(() => void destroyWindow(), []);

  // The plug-in is working (or no longer answers): stop it after asking.
  const closeWhileRunning = useCallback(async () => {
    if (asking.current) return;
    asking.current = true;
    try {
      if (!(await askYesNo(t("confirm_exit"), { title: "Warning", kind: "warning" }))) return;
      await send("plugin-host-message", "Kill");
      await sleep(KILL_TO_STOP_MS);
      await killPlugin(id).catch(() => undefined);
      close();
    } finally {
      asking.current = false;
    }
  }, [close, id, t]);

  const latest = useRef({ message, killSent, closeWhileRunning });
  latest.current = { message, killSent, closeWhileRunning };

  // A close during a question sends "Kill" and waits for the plug-in's "Exit",
  // however long it takes and whatever it asks meanwhile; the user's next close
  // asks and stops it, so a plug-in that goes on asking cannot hold the window.
  useEffect(() => {
    const stop = onCloseRequested(() => {
      const { message: current, killSent: sent, closeWhileRunning: askAndStop } = latest.current;
      if (current === null || sent) {
        void askAndStop();
        return;
      }
      void send("plugin-host-message", "Kill");
      setKillSent(true);
    });
    return () => void stop.then((unlisten) => unlisten());
  }, []);

  useEffect(() => {
    if (killSent && message === "Exit") close();
  }, [killSent, message, close]);

  const answer = (name: string, value: string) => {
    void send("plugin-host-message", { Answer: { name, value } });
    setMessage(null);
  };

  return (
    <div className="plugin-window" data-plugin-window={id}>
      <pre ref={logPanel} className="plugin-window__log" aria-live="polite">
        {log.join("\n")}
      </pre>
      {message !== null && (
        <div className="plugin-window__panel">
          <Question key={JSON.stringify(message)} message={message} onAnswer={answer} />
        </div>
      )}
    </div>
  );
}
