// Release notes arrive as HTML from the maker's site. They are sanitised,
// then rebuilt as our own elements from a list of known tags and
// attributes: nothing the page did not choose to render reaches the DOM, and
// every link opens in the system's browser.
import DOMPurify from "dompurify";
import { createElement, type ReactNode } from "react";
import { Link } from "../../components/Link";

const FORBIDDEN_TAGS = ["script", "style", "iframe", "frame", "frameset", "object", "embed", "form", "input", "button", "link", "meta", "base"];

export function sanitiseReleaseNotes(html: string): DocumentFragment {
  return DOMPurify.sanitize(html, { RETURN_DOM_FRAGMENT: true, FORBID_TAGS: FORBIDDEN_TAGS }) ?? document.createDocumentFragment();
}

// Tags kept as they are; any other element gives only its content.
const KEPT_TAGS = new Set([
  "p", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "strong", "b", "em", "i", "u", "s",
  "code", "pre", "blockquote", "table", "thead", "tbody", "tr", "th", "td", "sup", "sub", "img", "span", "div",
]);
const VOID_TAGS = new Set(["br", "hr", "img"]);
const SAFE_ADDRESS = /^(https?:|mailto:)/i;

function imageProps(element: Element): Record<string, string> | null {
  const src = element.getAttribute("src") ?? "";
  if (!/^https?:/i.test(src)) return null;
  return { src, alt: element.getAttribute("alt") ?? "" };
}

function toReact(node: Node, key: number): ReactNode {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent;
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const element = node as Element;
  const tag = element.tagName.toLowerCase();
  const children = [...element.childNodes].map(toReact);
  if (tag === "a") {
    const href = element.getAttribute("href") ?? "";
    return SAFE_ADDRESS.test(href) ? (
      <Link key={key} href={href}>
        {children}
      </Link>
    ) : (
      <span key={key}>{children}</span>
    );
  }
  if (!KEPT_TAGS.has(tag)) return <span key={key}>{children}</span>;
  if (tag === "img") {
    const props = imageProps(element);
    return props ? <img key={key} {...props} /> : null;
  }
  const props: Record<string, unknown> = { key };
  for (const name of ["colspan", "rowspan"]) {
    const value = element.getAttribute(name);
    if (value && /^\d+$/.test(value)) props[name === "colspan" ? "colSpan" : "rowSpan"] = Number(value);
  }
  return VOID_TAGS.has(tag) ? createElement(tag, props) : createElement(tag, props, ...children);
}

export function releaseNotesElements(html: string): ReactNode[] {
  return [...sanitiseReleaseNotes(html).childNodes].map(toReact);
}

export function ReleaseNotesBody({ html }: { html: string }) {
  return <div className="firmware__notes-body">{releaseNotesElements(html)}</div>;
}
