// The formatters of ./formats bound to the interface's language, for components.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { formatDateTime, formatMinutesAgo, formatNumber, formatSize, textOrder } from "./formats";

export function useFormats() {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return useMemo(
    () => ({
      language,
      size: (bytes: number) => formatSize(bytes, language),
      number: (value: number, options?: Intl.NumberFormatOptions) => formatNumber(value, language, options),
      dateTime: (date: Date, options?: Intl.DateTimeFormatOptions) => formatDateTime(date, language, options),
      minutesAgo: (minutes: number) => formatMinutesAgo(minutes, language),
      textOrder: textOrder(language),
    }),
    [language],
  );
}
