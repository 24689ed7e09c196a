import { useAtomValue } from "jotai";
import { use, useEffect, useState, type ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { createI18n, loadLanguage } from "../i18n";
import { languageAtom } from "../state/language";

// Wraps the interface; the language follows the English-only setting at once.
export function TextProvider({ language, children }: { language?: string; children: ReactNode }) {
  const automatic = useAtomValue(languageAtom);
  const chosen = language ?? automatic;
  const [i18n] = useState(() => createI18n("en", { debug: true }));
  // The chosen language's table is loaded before its texts are shown.
  use(loadLanguage(i18n, chosen));
  useEffect(() => {
    if (i18n.language !== chosen) void i18n.changeLanguage(chosen);
    document.documentElement.lang = chosen;
  }, [i18n, chosen]);
  return <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;
}
