import { useAtomValue } from "jotai";
import { atom } from "jotai";
import { use, useEffect, useState, type ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { log, LogLevel, systemLocale } from "../bridge/services";
import { onlyUseEnglishSetting } from "../state/localSettings";
import { chooseLanguage, createI18n, loadLanguage } from "./index";

// No locale, or a locale service that fails, means English.
export const systemLocaleAtom = atom(async () => {
  try {
    const locale = await systemLocale();
    void log(LogLevel.Info, `Locale is ${locale}`).catch(() => undefined);
    return locale;
  } catch {
    return null;
  }
});

// A settings file that cannot be read leaves the language to the locale.
const onlyEnglishAtom = atom(async (get) => {
  try {
    return (await get(onlyUseEnglishSetting)).value === true;
  } catch {
    return false;
  }
});

// Wraps the interface; the language follows the English-only setting at once.
export function TextProvider({ language, children }: { language?: string; children: ReactNode }) {
  const onlyEnglish = useAtomValue(onlyEnglishAtom);
  const locale = useAtomValue(systemLocaleAtom);
  const chosen = chooseLanguage(language, onlyEnglish, locale);
  const [i18n] = useState(() => createI18n("en", { debug: true }));
  // The chosen language's table is loaded before its texts are shown.
  use(loadLanguage(i18n, chosen));
  useEffect(() => {
    if (i18n.language !== chosen) void i18n.changeLanguage(chosen);
    document.documentElement.lang = chosen;
  }, [i18n, chosen]);
  return <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;
}
