// Markdown from outside (release notes, the change log): GitHub's extensions,
// its HTML skipped, headings moved under the view's own, and links and images
// only of web addresses, links opened by the shell in the default browser.
import { createElement, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { classes } from "./bem";
import { Link, webAddress } from "./Link";

// Headings go down under the view's own: 1 and 2 to 3, 3 to 4, 4 to 5, deeper to bold.
function demotedHeading(level: number): "h3" | "h4" | "h5" | "strong" {
  if (level <= 2) return "h3";
  if (level === 3) return "h4";
  if (level === 4) return "h5";
  return "strong";
}

const heading = (level: number, divider: boolean) =>
  function Heading({ children }: { children?: ReactNode }) {
    const element = createElement(demotedHeading(level), null, children);
    return divider && level === 1 ? (
      <>
        <hr />
        {element}
      </>
    ) : (
      element
    );
  };

function components(divider: boolean): Components {
  return {
    h1: heading(1, divider),
    h2: heading(2, divider),
    h3: heading(3, divider),
    h4: heading(4, divider),
    h5: heading(5, divider),
    h6: heading(6, divider),
    a: ({ href, children }) => {
      const address = webAddress(href);
      return address ? <Link href={address}>{children}</Link> : <span>{children}</span>;
    },
    img: ({ src, alt }) => {
      const address = webAddress(src);
      return address ? <img className="markdown__image" src={address} alt={alt ?? ""} /> : null;
    },
  };
}

const PLAIN = components(false);
const DIVIDED = components(true);

type Props = {
  text: string;
  className?: string;
  // A divider before each first-level heading, for texts made of several parts.
  dividers?: boolean;
};

export function SafeMarkdown({ text, className, dividers = false }: Props) {
  return (
    <div className={classes("markdown", className)}>
      <Markdown remarkPlugins={[remarkGfm]} skipHtml components={dividers ? DIVIDED : PLAIN}>
        {text}
      </Markdown>
    </div>
  );
}
