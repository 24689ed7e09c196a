// A text with markup from our own tables: tags such as <1>…</1>, <bold>…</bold>
// become the components the caller passes (or plain defaults), and values
// are always inserted as text, never read as markup.
import { cloneElement, Fragment, isValidElement, type ReactElement, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { IntlMessageFormat } from "intl-messageformat";
import type { i18n as I18n } from "i18next";
import { formats } from "./formats";

type TagComponent = ReactElement | ((chunks: ReactNode) => ReactNode);

const defaultTags: Record<string, TagComponent> = {
  b: <b />,
  bold: <strong />,
  i: <i />,
  pre: <code className="inline-pre" />,
};

// The formatter's tag names cannot be numbers: <1> is read as <t1>.
const numberedTag = /<(\/?)(\d+)(\/?)>/g;
const tagName = /<([A-Za-z]\w*)>/g;

export function namespacedKey(i18nKey: string, ns?: string): { ns: string; key: string } {
  const [first, ...rest] = i18nKey.split(":");
  if (rest.length === 0) return { ns: ns ?? "app", key: first };
  return { ns: first, key: rest.join(".") };
}

// The message as the table holds it, from the first language that has it.
function rawMessage(i18n: I18n, ns: string, key: string): { lng: string; message: string } | null {
  for (const lng of i18n.languages ?? [i18n.language]) {
    const message = i18n.getResource(lng, ns, key);
    if (typeof message === "string") return { lng, message };
  }
  return null;
}

const compiled = new Map<string, IntlMessageFormat>();
function compile(message: string, lng: string): IntlMessageFormat {
  const cacheKey = `${lng}\u0000${message}`;
  let format = compiled.get(cacheKey);
  if (!format) {
    format = new IntlMessageFormat(message, lng, formats);
    compiled.set(cacheKey, format);
  }
  return format;
}

function keyed(chunks: ReactNode): ReactNode[] {
  return (Array.isArray(chunks) ? chunks : [chunks]).map((chunk, i) => <Fragment key={i}>{chunk}</Fragment>);
}

function renderTag(component: TagComponent | undefined, chunks: ReactNode): ReactNode {
  if (!component) return keyed(chunks);
  if (typeof component === "function") return component(keyed(chunks));
  return isValidElement(component) ? cloneElement(component, undefined, ...keyed(chunks)) : keyed(chunks);
}

type RichTextProps = {
  i18nKey: string;
  ns?: string;
  values?: Record<string, string | number | Date | null | undefined>;
  components?: Record<string, TagComponent>;
};

export function RichText({ i18nKey, ns, values = {}, components = {} }: RichTextProps) {
  const { i18n } = useTranslation(ns);
  const { ns: namespace, key } = namespacedKey(i18nKey, ns);
  const found = rawMessage(i18n, namespace, key);
  if (!found) return <>{i18nKey}</>;

  const message = found.message.replace(numberedTag, "<$1t$2$3>");
  const tags: Record<string, (chunks: ReactNode) => ReactNode> = {};
  for (const [, name] of message.matchAll(tagName)) {
    const given = components[name.startsWith("t") && /^t\d+$/.test(name) ? name.slice(1) : name] ?? defaultTags[name];
    tags[name] = (chunks) => renderTag(given, chunks);
  }
  try {
    const parts = compile(message, found.lng).format<ReactNode>({ ...values, ...tags });
    return <>{keyed(parts)}</>;
  } catch {
    // A message the formatter cannot read is shown as it stands.
    return <>{found.message}</>;
  }
}
