// The translation engine: i18next with ICU messages over the eleven tables.
// English is the fallback for every text; "en-US" overrides three of them.
import i18next, { type i18n as I18n } from "i18next";
import ICU from "i18next-icu";
import { initReactI18next } from "react-i18next";
import { formats } from "./formats";
import en from "./locales/en.json";
import enUS from "./locales/en-US.json";

type Table = Record<string, Record<string, unknown>>;

// English is always there; the other tables load when their language is chosen.
const otherTables = import.meta.glob<{ default: Table }>(["./locales/*.json", "!./locales/en.json", "!./locales/en-US.json"]);
export const NAMESPACES = Object.keys(en);


const loading = new WeakMap<I18n, Map<string, Promise<void>>>();

// Adds the tables of a language and of its base language ("de-AT" uses "de").
// The same language gives the same promise, so a component may wait on it.
export function loadLanguage(i18n: I18n, language: string): Promise<void> {
  let started = loading.get(i18n);
  if (!started) loading.set(i18n, (started = new Map()));
  let load = started.get(language);
  if (!load) {
    load = (async () => {
      for (const code of new Set([language, language.split("-")[0]])) {
        const table = otherTables[`./locales/${code}.json`];
        if (!table || i18n.hasResourceBundle(code, "app")) continue;
        for (const [ns, texts] of Object.entries((await table()).default)) i18n.addResourceBundle(code, ns, texts, true, true);
      }
    })();
    started.set(language, load);
  }
  return load;
}

// The language for an override, the English-only wish and the system locale.
export function chooseLanguage(override: string | undefined, onlyEnglish: boolean, locale: string | null): string {
  if (override) return override;
  if (onlyEnglish) return "en-US";
  if (!locale) return "en";
  const name = locale.split("@")[0].replace(/_/g, "-").trim();
  return name === "" ? "en" : name;
}

export function createI18n(language = "en", { debug = false } = {}): I18n {
  const instance = i18next.createInstance();
  void instance
    .use(new ICU({ formats }))
    .use(initReactI18next)
    .init({
      resources: { en, "en-US": enUS },
      lng: language,
      fallbackLng: "en",
      ns: NAMESPACES,
      defaultNS: "app",
      nsSeparator: ":",
      keySeparator: ".",
      initAsync: false,
      returnNull: false,
      debug,
      interpolation: { escapeValue: false },
      react: { useSuspense: false },
    });
  return instance;
}
