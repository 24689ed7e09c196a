// The MiSTer sync screen: log in to a MiSTer over FTP, pick a card save, see
// it beside the MiSTer's copy and copy it either way. The Saves view shows it
// in place of its own content until "Exit"; it finds this module by its name.
import { useAtom, useAtomValue } from "jotai";
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { beginMisterSyncSession } from "../../bridge/commands";
import { send } from "../../bridge/events";
import { useNativeEvent } from "../../components/useNativeEvent";
import { WalkDirSelectorFamily } from "../../state/readers";
import { BackButton, Controls, ControlsButton, SearchBox } from "../../components/Controls";
import { Loader } from "../../components/Loader";
import { bemClass } from "../../components/bem";
import { searchScore } from "../../components/search/searchScore";
import { PlainSecretNotice } from "../../components/PlainSecretNotice";
import { misterCredsSetting, misterPasswordPlainCopy } from "../../state/localSettings";
import { MappingEditor } from "./MappingEditor";
import { SaveGroups } from "./SaveGroups";
import { SaveStatus } from "./SaveStatus";
import { HEARTBEAT_MS } from "./session";
import "./mister.css";

const SEARCH_THRESHOLD = 0.6;

function LoginForm({ onConnect }: { onConnect: () => void }) {
  const { t } = useTranslation("mister_sync");
  const [creds, setCreds] = useAtom(misterCredsSetting);
  const field = (key: "host" | "user" | "password", label: string, type: string) => (
    <label className="mister-login__field">
      <span className="mister-login__label">{label}</span>
      <input
        type={type}
        name={key}
        value={creds[key]}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => void setCreds({ ...creds, [key]: event.target.value }).catch(() => undefined)}
      />
    </label>
  );
  return (
    <form
      className="mister-login"
      onSubmit={(event) => {
        event.preventDefault();
        onConnect();
      }}
    >
      <h2 className="mister-login__title">MiSTer</h2>
      {field("host", t("login.host"), "text")}
      {field("user", t("login.username"), "text")}
      {field("password", t("login.password"), "password")}
      <PlainSecretNotice copy={misterPasswordPlainCopy} text={t("settings:plain_secret.password")} />
      <button type="submit" className="button--primary mister-login__connect">
        {t("login.connect")}
      </button>
      <ul className="mister-login__tips">
        <li>{t("tip_1")}</li>
        <li>{t("tip_2")}</li>
        <li>{t("tip_3")}</li>
      </ul>
    </form>
  );
}

function SavesList({ search, selected, onSelect }: { search: string; selected: string | null; onSelect: (save: string) => void }) {
  const all = useAtomValue(WalkDirSelectorFamily({ path: "Saves", extensions: [".sav"] }));
  const saves = useMemo(() => {
    const list = all.map((path) => path.replace(/^\//, ""));
    if (search.trim() === "") return list;
    return list
      .map((save) => ({ save, score: searchScore(search, [save]) }))
      .filter(({ score }) => score >= SEARCH_THRESHOLD)
      .sort((a, b) => b.score - a.score)
      .map(({ save }) => save);
  }, [all, search]);
  return <SaveGroups saves={saves} selected={selected} onSelect={onSelect} />;
}

function Connected() {
  const { t } = useTranslation("mister_sync");
  const [selected, setSelected] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState(false);
  return (
    <>
      <div className="mister-sync__toolbar">
        <SearchBox value={search} placeholder={t("controls.search")} onChange={setSearch} />
        <ControlsButton onClick={() => setEditing(true)}>{t("controls.save_mapping")}</ControlsButton>
      </div>
      <div className="mister-sync__status">
        {selected && (
          <Suspense fallback={<Loader />}>
            <SaveStatus key={selected} save={selected} />
          </Suspense>
        )}
      </div>
      <div className="mister-sync__saves">
        <Suspense fallback={<Loader grow />}>
          <SavesList search={search} selected={selected} onSelect={setSelected} />
        </Suspense>
      </div>
      {editing && <MappingEditor onClose={() => setEditing(false)} />}
    </>
  );
}

export default function MisterSyncView({ onExit }: { onExit: () => void }) {
  const { t } = useTranslation("mister_sync");
  const creds = useAtomValue(misterCredsSetting);
  const [connected, setConnected] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const [log, setLog] = useState<string[]>([]);
  const live = useRef(true);

  useNativeEvent("mister-save-sync-log", (line) => setLog((lines) => [line, ...lines]));

  const connect = useCallback(() => {
    setConnecting(true);
    beginMisterSyncSession(creds.host, creds.user, creds.password)
      .then(
        (ok) => ok === true,
        () => false,
      )
      .then((ok) => {
        if (!live.current) {
          // Left while connecting: the session that just opened has no screen.
          if (ok) void send("mister-save-sync-end", null);
          return;
        }
        setConnecting(false);
        setConnected(ok);
      });
  }, [creds]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!connected) return;
    const timer = setInterval(() => void send("mister-save-sync-heartbeat", null).catch(() => undefined), HEARTBEAT_MS);
    return () => {
      clearInterval(timer);
      void send("mister-save-sync-end", null).catch(() => undefined);
    };
  }, [connected]);

  return (
    <div className={bemClass("mister-sync", null, { connected })}>
      <Controls>
        <BackButton onClick={onExit}>{t("controls.back")}</BackButton>
      </Controls>
      <div className="mister-sync__body">
        {connected ? (
          <Connected />
        ) : connecting ? (
          <Loader grow title={t("login.connect")} />
        ) : (
          <LoginForm onConnect={connect} />
        )}
      </div>
      <pre className="mister-sync__log" aria-live="polite">
        {log.join("\n")}
      </pre>
    </div>
  );
}
