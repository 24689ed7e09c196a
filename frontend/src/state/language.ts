// The interface's language as the state store knows it, for values that are
// ordered or written in it outside a component.
import { atom } from "jotai";
import { log, LogLevel, systemLocale } from "../bridge/services";
import { onlyUseEnglishSetting } from "./localSettings";
import { chooseLanguage } from "../i18n";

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
export const onlyEnglishAtom = atom(async (get) => {
  try {
    return (await get(onlyUseEnglishSetting)).value === true;
  } catch {
    return false;
  }
});

export const languageAtom = atom(async (get) => chooseLanguage(undefined, await get(onlyEnglishAtom), await get(systemLocaleAtom)));
