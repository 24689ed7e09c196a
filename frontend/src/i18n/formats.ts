// Named number styles the tables use: "{count, number, long}" is the whole
// number, "{count, number, short}" a compact one (1.2K).
export const formats = {
  number: {
    long: { maximumFractionDigits: 0 },
    short: { notation: "compact", compactDisplay: "short" },
  },
} as const;

// The language as the script's own formatters take it; one they do not
// know gives their default rather than an error.
export function intlLocale(language: string | undefined): string | undefined {
  if (!language) return undefined;
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([language]).length > 0 ? language : undefined;
  } catch {
    return undefined;
  }
}

// A date and time as the interface's language writes them, not the webview's locale.
export function localDateTime(date: Date, language: string | undefined): string {
  return date.toLocaleString(intlLocale(language));
}

// The interface's language where no component asks: the text provider puts
// it on the document.
export function pageLanguage(): string | undefined {
  return typeof document === "undefined" ? undefined : document.documentElement.lang || undefined;
}
