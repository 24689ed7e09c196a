// Every number, size, date and sort order the page shows goes through here,
// in the interface's language, not the webview's locale. A language the
// script's formatters do not know formats as they do by default.
import prettyBytes from "pretty-bytes";

// Named number styles the tables use: "{count, number, long}" is the whole
// number, "{count, number, short}" a compact one (1.2K).
export const formats = {
  number: {
    long: { maximumFractionDigits: 0 },
    short: { notation: "compact", compactDisplay: "short" },
  },
} as const;

// The language as the script's own formatters take it. Asked for on every
// formatted text, and the script's answer is slow: each language is asked once.
const locales = new Map<string, string | undefined>();
export function intlLocale(language: string | undefined): string | undefined {
  if (!language) return undefined;
  if (locales.has(language)) return locales.get(language);
  let locale: string | undefined;
  try {
    locale = Intl.DateTimeFormat.supportedLocalesOf([language]).length > 0 ? language : undefined;
  } catch {
    locale = undefined;
  }
  locales.set(language, locale);
  return locale;
}

// Formatters are costly to make and are asked for on every progress event.
const made = new Map<string, unknown>();
function cached<T>(kind: string, language: string | undefined, options: object, make: (locale: string | undefined) => T): T {
  const locale = intlLocale(language);
  const key = `${kind}|${locale ?? ""}|${JSON.stringify(options)}`;
  let formatter = made.get(key) as T | undefined;
  if (formatter === undefined) {
    formatter = make(locale);
    made.set(key, formatter);
  }
  return formatter;
}

// Decimal units (B, kB, MB, GB...), three significant digits, a space before the unit.
export function formatSize(bytes: number, language: string | undefined): string {
  return prettyBytes(bytes, { locale: intlLocale(language) ?? false });
}

export function formatNumber(value: number, language: string | undefined, options: Intl.NumberFormatOptions = {}): string {
  return cached("number", language, options, (locale) => new Intl.NumberFormat(locale, options)).format(value);
}

const DATE_AND_TIME: Intl.DateTimeFormatOptions = { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" };

// A date and time; by default as a local date and time is written (the
// language's numeric date and the time to the second).
export function formatDateTime(date: Date, language: string | undefined, options?: Intl.DateTimeFormatOptions): string {
  const shown = options ?? DATE_AND_TIME;
  return cached("date", language, shown, (locale) => new Intl.DateTimeFormat(locale, shown)).format(date);
}

// "2 minutes ago", "vor 2 Minuten".
export function formatMinutesAgo(minutes: number, language: string | undefined): string {
  const relative = cached("relative", language, {}, (locale) => new Intl.RelativeTimeFormat(locale, { numeric: "always" }));
  return relative.format(-minutes, "minute");
}

// Sorting of names shown to the user, as the language orders them.
export function textOrder(language: string | undefined): (a: string, b: string) => number {
  const collator = cached("collator", language, {}, (locale) => new Intl.Collator(locale));
  return collator.compare;
}

// The interface's language where no component asks: the text provider puts
// it on the document.
export function pageLanguage(): string | undefined {
  return typeof document === "undefined" ? undefined : document.documentElement.lang || undefined;
}
