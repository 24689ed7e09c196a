import type { KeyboardEvent, ReactNode } from "react";
import { shellOpen } from "../bridge/services";
import { classes } from "./bem";

// Only web addresses become links; anything else stays text.
export const webAddress = (address: unknown): string | null =>
  typeof address === "string" && /^https?:\/\/[^\s]+$/i.test(address.trim()) ? address.trim() : null;

// Opens its address in the default browser; without one it does nothing.
export function Link({ href, className, children }: { href?: string | null; className?: string; children?: ReactNode }) {
  const open = () => {
    if (href) void shellOpen(href).catch((error: unknown) => console.error("Could not open", href, error));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") open();
  };
  return (
    <span className={classes("link", className)} role="link" tabIndex={0} title={href ?? undefined} onClick={open} onKeyDown={onKeyDown}>
      {children}
    </span>
  );
}
