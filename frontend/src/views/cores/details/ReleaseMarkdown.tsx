// A release's notes: Markdown with its HTML skipped, headings moved under
// the page's own, and links that open web addresses in the default browser.
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { createElement, type ReactNode } from "react";
import { Link } from "../../../components/Link";
import { demotedHeading, webAddress } from "./rules";

const heading = (level: number) =>
  function Heading({ children }: { children?: ReactNode }) {
    return createElement(demotedHeading(level), { className: "release-notes__heading" }, children);
  };

const COMPONENTS: Components = {
  h1: heading(1),
  h2: heading(2),
  h3: heading(3),
  h4: heading(4),
  h5: heading(5),
  h6: heading(6),
  a: ({ href, children }) => {
    const address = webAddress(href);
    return address ? <Link href={address}>{children}</Link> : <span>{children}</span>;
  },
  img: ({ src, alt }) => {
    const address = webAddress(src);
    return address ? <img className="release-notes__image" src={address} alt={alt ?? ""} /> : null;
  },
};

export function ReleaseMarkdown({ text }: { text: string }) {
  return (
    <div className="release-notes">
      <Markdown remarkPlugins={[remarkGfm]} skipHtml components={COMPONENTS}>
        {text}
      </Markdown>
    </div>
  );
}
