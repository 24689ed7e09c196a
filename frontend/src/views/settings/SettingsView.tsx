// One page of rows, each a title, an explanation and one control, bound to
// the card configuration and this computer's settings. Every change is
// stored at once, except the archive address, which waits for Save.
import { atom, useAtom, useAtomValue, useSetAtom, useStore } from "jotai";
import { createContext, Suspense, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { clearFileCache, downconvertAllPalFiles } from "../../bridge/commands";
import { fileCacheSizeRefreshAtom, fileCacheSizeSelector } from "../../state/readers";
import { readSecret } from "../../bridge/services";
import { ControlsCheckbox } from "../../components/Controls";
import { shownAddressesAtom } from "../../components/errors/ErrorBoundary";
import { InlineErrorBoundary } from "../../components/errors/InlineErrorBoundary";
import { Link } from "../../components/Link";
import { Loader } from "../../components/Loader";
import { PlainSecretNotice } from "../../components/PlainSecretNotice";
import { useProgress } from "../../components/progress/useProgress";
import { RichText } from "../../i18n/RichText";
import { useFormats } from "../../i18n/useFormats";
import { openLogFolder } from "../../bridge/logFolder";
import { disconnectPocket } from "../../state/card";
import { useLastValue } from "../../state/lastValue";
import { skipAlternateAssetsSelector, TessaryConfigSelector, updateConfig, type TessaryConfig } from "../../state/config";
import {
  githubTokenPlainCopy,
  githubTokenSetting,
  keepPlatformDataSetting,
  onlyUseEnglishSetting,
  reconnectWhenOpenedSetting,
  turboDownloadsSetting,
} from "../../state/localSettings";
import { errorMessage } from "../../support/errorMessage";
import { COLOUR_GROUPS } from "./colourGroups";
import "./settings.css";

// A failed write is reported, not thrown.
function stored(write: Promise<void>): void {
  void write.catch((error: unknown) => console.error("The setting could not be stored:", error));
}

// Where a row says that its last change could not be stored (null: it was).
const RowFailureContext = createContext<(failure: string | null) => void>(() => undefined);

// Hands a change's write to the row: a failure shows there, under the
// control, which shows what the file holds again; the next stored change
// clears it.
function useStored() {
  const report = useContext(RowFailureContext);
  return useCallback(
    (write: Promise<void>) =>
      void write.then(
        () => report(null),
        (error: unknown) => {
          console.error("The setting could not be stored:", error);
          report(errorMessage(error));
        },
      ),
    [report],
  );
}

// Changes one key of the card configuration of this view's store.
function useUpdateConfig() {
  const store = useStore();
  const inRow = useStored();
  return <K extends keyof TessaryConfig>(key: K, update: Parameters<typeof updateConfig<K>>[1]) =>
    inRow(updateConfig(key, update, store));
}


// A row whose setting cannot be read shows why, in the row, with a retry.
function RowError({ message, onRetry }: { message: string; onRetry: () => void }) {
  const { t } = useTranslation("error");
  return (
    <div className="settings__row-error" role="alert">
      <span>{message}</span>
      <button type="button" onClick={onRetry}>
        {t("retry")}
      </button>
    </div>
  );
}

function Row({ title, children, ramble }: { title: ReactNode; ramble?: ReactNode; children: ReactNode }) {
  const { t } = useTranslation("settings");
  const [failure, setFailure] = useState<string | null>(null);
  return (
    <section className="settings__row">
      <h2 className="settings__row-title">{title}</h2>
      {ramble}
      <div className="settings__control">
        <RowFailureContext.Provider value={setFailure}>
          <InlineErrorBoundary fallback={(message, retry) => <RowError message={message} onRetry={retry} />}>
            <Suspense fallback={<Loader className="settings__loader" />}>{children}</Suspense>
          </InlineErrorBoundary>
        </RowFailureContext.Provider>
        {failure !== null && (
          <p className="settings__row-failure" role="alert">
            {t("store_failed", { reason: failure })}
          </p>
        )}
      </div>
    </section>
  );
}

const Ramble = ({ children }: { children: ReactNode }) => <p className="settings__ramble">{children}</p>;

function ColourOptions({ withMatch }: { withMatch: boolean }) {
  const { t } = useTranslation("settings");
  const label = (name: string) => t(`3d_pocket.colours.${name}`);
  return (
    <>
      {withMatch && <option value="match">{t("3d_pocket.match_body")}</option>}
      {COLOUR_GROUPS.map(({ label: group, colours }) =>
        group === null ? (
          colours.map((name) => (
            <option key={name} value={name}>
              {label(name)}
            </option>
          ))
        ) : (
          <optgroup key={group} label={t(`3d_pocket.${group}`)}>
            {colours.map((name) => (
              <option key={name} value={name}>
                {label(name)}
              </option>
            ))}
          </optgroup>
        ),
      )}
    </>
  );
}

function PocketColours() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const { colour, button_colour } = useAtomValue(TessaryConfigSelector);
  return (
    <div className="settings__colours">
      <label className="settings__field">
        <span className="settings__field-label">{t("3d_pocket.body_label")}</span>
        <select value={colour} onChange={(event) => change("colour", event.target.value)}>
          <ColourOptions withMatch={false} />
        </select>
      </label>
      <label className="settings__field">
        <span className="settings__field-label">{t("3d_pocket.buttons_label")}</span>
        <select
          value={button_colour ?? "match"}
          onChange={(event) => {
            const value = event.target.value;
            change("button_colour", value === "match" ? undefined : value);
          }}
        >
          <ColourOptions withMatch />
        </select>
      </label>
    </div>
  );
}

// Shown only when one is set.
function SuggestedArchive() {
  const { t } = useTranslation("settings");
  const { suggested_archive } = useAtomValue(shownAddressesAtom);
  if (!suggested_archive) return null;
  return (
    <>
      <p className="settings__ramble">{t("archive.suggested")}</p>
      <pre className="settings__pre">{suggested_archive}</pre>
    </>
  );
}

function DonationLink({ children }: { children: ReactNode }) {
  const { archive_donation } = useAtomValue(shownAddressesAtom);
  return archive_donation ? <Link href={archive_donation}>{children}</Link> : <>{children}</>;
}

function Credits() {
  const { t } = useTranslation("settings");
  const { credits } = useAtomValue(shownAddressesAtom);
  return (
    <ul>
      {credits.map(({ name, url, note }) => (
        <li key={url}>
          <Link href={url}>{name}</Link>
          {note && <span className="settings__credit-note"> ({t(`credits.${note}`)})</span>}
        </li>
      ))}
    </ul>
  );
}

function ArchiveAddress() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const { archive_url } = useAtomValue(TessaryConfigSelector);
  // What is typed stays here until Save.
  const [text, setText] = useState(archive_url ?? "");
  return (
    <div className="settings__archive">
      <Suspense fallback={null}>
        <SuggestedArchive />
      </Suspense>
      <div className="settings__inline">
        <input
          type="url"
          className="settings__text"
          value={text}
          spellCheck={false}
          aria-label={t("archive.title")}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="button" className="button--primary" onClick={() => change("archive_url", text)}>
          {t("archive.save")}
        </button>
      </div>
    </div>
  );
}

type EnabledSetting = typeof turboDownloadsSetting;

function EnabledCheckbox({ setting, label }: { setting: EnabledSetting; label: string }) {
  const [value, setValue] = useAtom(setting);
  const inRow = useStored();
  return (
    <ControlsCheckbox checked={value.enabled} onChange={(enabled) => inRow(setValue((current) => ({ ...current, enabled })))}>
      {label}
    </ControlsCheckbox>
  );
}

function OnlyEnglish() {
  const { t } = useTranslation("settings");
  const [{ value }, setValue] = useAtom(onlyUseEnglishSetting);
  const inRow = useStored();
  return (
    <ControlsCheckbox checked={value} onChange={(checked) => inRow(setValue({ value: checked }))}>
      {t("language.checkbox")}
    </ControlsCheckbox>
  );
}

function SkipAlternates() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const skip = useAtomValue(skipAlternateAssetsSelector);
  return (
    <ControlsCheckbox checked={skip} onChange={(checked) => change("skipAlternateAssets", checked)}>
      {t("alternate_skip.checkbox")}
    </ControlsCheckbox>
  );
}

function HideAiScore() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const { hide_ai_score } = useAtomValue(TessaryConfigSelector);
  return (
    <ControlsCheckbox checked={hide_ai_score ?? false} onChange={(checked) => change("hide_ai_score", checked)}>
      {t("hide_ai_score.checkbox")}
    </ControlsCheckbox>
  );
}

function PaletteConversion() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const { gb_palette_convert } = useAtomValue(TessaryConfigSelector);
  const { inProgress, percent } = useProgress("downconvert_all_pal_files");
  const tick = (checked: boolean) => {
    // Not awaited: the conversion goes on when the view is left.
    if (checked) void downconvertAllPalFiles().catch((error: unknown) => console.error("Palette conversion failed:", error));
    change("gb_palette_convert", checked);
  };
  return (
    <div className="settings__stack">
      <ControlsCheckbox checked={gb_palette_convert ?? false} onChange={tick}>
        {t("gb_palettes_conversion.checkbox")}
      </ControlsCheckbox>
      {inProgress && <progress className="settings__progress-bar" max={100} value={percent} />}
    </div>
  );
}

function ReconnectPath() {
  const { path } = useAtomValue(reconnectWhenOpenedSetting);
  return <pre className="settings__pre">{path}</pre>;
}

function Reconnect() {
  const { t } = useTranslation("settings");
  const [value, setValue] = useAtom(reconnectWhenOpenedSetting);
  const inRow = useStored();
  return (
    <ControlsCheckbox
      checked={value.enable}
      onChange={(enable) => inRow(setValue((current) => ({ ...current, enable })))}
    >
      {t("reconnect.checkbox")}
    </ControlsCheckbox>
  );
}

// The size read at the last visit stays while this visit's is read.
function CacheSize() {
  const { size } = useFormats();
  return <span className="settings__value">{size(useLastValue(fileCacheSizeSelector))}</span>;
}

function ClearFileCache() {
  const { t } = useTranslation("settings");
  const renew = useSetAtom(fileCacheSizeRefreshAtom);
  // Read again each time the view is opened.
  useEffect(() => renew((count) => count + 1), [renew]);
  const clear = async () => {
    try {
      await clearFileCache();
      renew((count) => count + 1);
    } catch (error) {
      console.error("The file cache could not be cleared:", error);
    }
  };
  return (
    <div className="settings__inline">
      <button type="button" onClick={() => void clear()}>
        {t("clear_file_cache.button")}
      </button>
      <InlineErrorBoundary fallback={(message, retry) => <RowError message={message} onRetry={retry} />}>
        <Suspense fallback={<Loader className="settings__loader" />}>
          <CacheSize />
        </Suspense>
      </InlineErrorBoundary>
    </div>
  );
}

function HiddenCores() {
  const change = useUpdateConfig();
  const { t } = useTranslation("settings");
  const { hidden_cores } = useAtomValue(TessaryConfigSelector);
  const hidden = hidden_cores ?? [];
  return (
    <div className="settings__stack">
      {hidden.length > 0 && (
        <ul className="settings__hidden-cores">
          {hidden.map((core) => (
            <li key={core}>
              <button
                type="button"
                className="settings__hidden-core"
                onClick={() => change("hidden_cores", (list) => (list ?? []).filter((item) => item !== core))}
              >
                {core}
              </button>
            </li>
          ))}
        </ul>
      )}
      {hidden.length > 0 && (
        <div>
          <button type="button" onClick={() => change("hidden_cores", [])}>
            {t("hidden_cores.button")}
          </button>
        </div>
      )}
    </div>
  );
}

// Whether the system's credential store answers at all.
const credentialStoreAtom = atom(async () => {
  try {
    await readSecret("github-token-atom");
    return true;
  } catch {
    return false;
  }
});

function GithubToken() {
  const { t } = useTranslation("settings");
  const [{ value }, setValue] = useAtom(githubTokenSetting);
  const storeAvailable = useAtomValue(credentialStoreAtom);
  const plainCopy = useAtomValue(githubTokenPlainCopy.present);
  return (
    <div className="settings__stack">
      <div className="settings__inline">
        <input
          type="password"
          className="settings__text"
          value={value ?? ""}
          autoComplete="off"
          spellCheck={false}
          aria-label={t("github_token.title")}
          onChange={(event) => stored(setValue({ value: event.target.value }))}
        />
        <button type="button" onClick={() => stored(setValue({ value: null }))}>
          {t("github_token.remove")}
        </button>
      </div>
      <PlainSecretNotice copy={githubTokenPlainCopy} text={t("plain_secret.token")} />
      {!storeAvailable && !plainCopy && (
        <p className="settings__not-stored" role="status">
          {t("github_token.not_stored")}
        </p>
      )}
    </div>
  );
}

export default function SettingsView() {
  const { t } = useTranslation("settings");
  return (
    <div className="page settings">
      <h1 className="settings__heading">{t("layout:settings")}</h1>
      <div className="surface settings__items">
        <Row title={t("3d_pocket.title")}>
          <PocketColours />
        </Row>
        <Row title={t("archive.title")} ramble={<Ramble>{t("archive.warning")}</Ramble>}>
          <ArchiveAddress />
        </Row>
        <Row
          title={t("turbo_downloads.title")}
          ramble={
            <Ramble>
              <RichText i18nKey="settings:turbo_downloads.ramble" components={{ 1: (chunks) => <DonationLink>{chunks}</DonationLink> }} />
            </Ramble>
          }
        >
          <EnabledCheckbox setting={turboDownloadsSetting} label={t("turbo_downloads.checkbox")} />
        </Row>
        <Row title={t("keep_platform_data.title")} ramble={<Ramble>{t("keep_platform_data.ramble")}</Ramble>}>
          <EnabledCheckbox setting={keepPlatformDataSetting} label={t("keep_platform_data.checkbox")} />
        </Row>
        <Row title={t("language.title")}>
          <OnlyEnglish />
        </Row>
        <Row
          title={t("alternate_skip.title")}
          ramble={
            <>
              <Ramble>{t("alternate_skip.ramble_1")}</Ramble>
              <Ramble>
                <RichText i18nKey="settings:alternate_skip.ramble_2" />
              </Ramble>
            </>
          }
        >
          <SkipAlternates />
        </Row>
        <Row title={t("hide_ai_score.title")} ramble={<Ramble>{t("hide_ai_score.ramble")}</Ramble>}>
          <HideAiScore />
        </Row>
        <Row title={t("gb_palettes_conversion.title")} ramble={<Ramble>{t("gb_palettes_conversion.ramble")}</Ramble>}>
          <PaletteConversion />
        </Row>
        <Row
          title={t("reconnect.title")}
          ramble={
            <>
              <Ramble>{t("reconnect.ramble")}</Ramble>
              <InlineErrorBoundary fallback={(message, retry) => <RowError message={message} onRetry={retry} />}>
                <Suspense fallback={null}>
                  <ReconnectPath />
                </Suspense>
              </InlineErrorBoundary>
            </>
          }
        >
          <Reconnect />
        </Row>
        <Row title={t("clear_file_cache.title")} ramble={<Ramble>{t("clear_file_cache.ramble")}</Ramble>}>
          <ClearFileCache />
        </Row>
        <Row title={t("disconnect.title")} ramble={<Ramble>{t("disconnect.ramble")}</Ramble>}>
          <button type="button" onClick={() => void disconnectPocket()}>
            {t("disconnect.button")}
          </button>
        </Row>
        <Row title={t("logs.title")}>
          <button type="button" onClick={() => void openLogFolder()}>
            {t("logs.button")}
          </button>
        </Row>
        <Row title={t("hidden_cores.title")} ramble={<Ramble>{t("hidden_cores.ramble")}</Ramble>}>
          <HiddenCores />
        </Row>
        <Row title={t("github_token.title")} ramble={<Ramble>{t("github_token.ramble")}</Ramble>}>
          <GithubToken />
        </Row>
      </div>
      <div className="settings__info">
        <h3>{t("thanks")}</h3>
        <Suspense fallback={null}>
          <Credits />
        </Suspense>
      </div>
    </div>
  );
}
