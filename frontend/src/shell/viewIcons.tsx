// One icon per view, drawn on the same 16 px grid and stroke as the shared icons.
import type { ReactNode } from "react";
import type { ViewName } from "../state/currentView";

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg
      className="icon"
      width={18}
      height={18}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const glyphs: Record<ViewName, ReactNode> = {
  // The handheld: body, screen, d-pad and a button.
  Tessary: (
    <>
      <rect x="3.5" y="1.5" width="9" height="13" rx="1.8" />
      <rect x="5.5" y="3.5" width="5" height="4" rx="0.5" />
      <path d="M6 10.5h2M7 9.5v2" />
      <circle cx="10" cy="10.5" r="0.6" fill="currentColor" stroke="none" />
    </>
  ),
  // A cartridge with its label and contacts.
  Games: (
    <>
      <path d="M3.5 2.5h7l2 2v9h-9z" />
      <rect x="5.5" y="4.5" width="5" height="4" rx="0.5" />
      <path d="M6 13.5v-2M8 13.5v-2M10 13.5v-2" />
    </>
  ),
  // A chip with its pins.
  Cores: (
    <>
      <rect x="3.5" y="3.5" width="9" height="9" rx="1.5" />
      <path d="M6.5 6.5h3v3h-3z" />
      <path d="M6 1.5v2M10 1.5v2M6 12.5v2M10 12.5v2M1.5 8h2M12.5 8h2" />
    </>
  ),
  // Two arrows turning.
  Update: (
    <>
      <path d="M13 6.5A5 5 0 0 0 3.7 5" />
      <path d="M3 8.5a5 5 0 0 0 9.3 2.5" />
      <path d="M13.2 2.8v3.7H9.5M2.8 13.2V9.5h3.7" />
    </>
  ),
  // A picture with a hill and a sun.
  Screenshots: (
    <>
      <rect x="1.8" y="2.8" width="12.4" height="10.4" rx="1.5" />
      <path d="m2.5 11.5 3.5-3.5 2.5 2.5 1.8-1.8 3.2 3.2" />
      <circle cx="10.8" cy="5.8" r="1.1" />
    </>
  ),
  // A floppy disk.
  Saves: (
    <>
      <path d="M2.5 3.5a1 1 0 0 1 1-1h7.6l2.4 2.4v7.6a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1z" />
      <path d="M5 2.5v3h5v-3M4.8 13.5V9.5h6.4v4" />
    </>
  ),
  // A frozen moment: a clock face over a frame.
  "Save States": (
    <>
      <path d="M10.5 2.5h2a1 1 0 0 1 1 1v2M13.5 10.5v2a1 1 0 0 1-1 1h-2M5.5 13.5h-2a1 1 0 0 1-1-1v-2M2.5 5.5v-2a1 1 0 0 1 1-1h2" />
      <circle cx="8" cy="8" r="3" />
      <path d="M8 6.6V8l1 .8" />
    </>
  ),
  // Stacked layers.
  Platforms: (
    <>
      <path d="m8 2 6 3-6 3-6-3z" />
      <path d="m2 8 6 3 6-3M2 11l6 3 6-3" />
    </>
  ),
  // A painter's palette.
  Palettes: (
    <>
      <path d="M8 1.8a6.2 6.2 0 1 0 0 12.4c1 0 1.5-.6 1.5-1.3 0-.9-.8-1.2-.8-2 0-.7.6-1.2 1.3-1.2h1.7a2.5 2.5 0 0 0 2.5-2.5C14.2 4.3 11.4 1.8 8 1.8z" />
      <circle cx="5" cy="7" r="0.9" fill="currentColor" stroke="none" />
      <circle cx="7.3" cy="4.6" r="0.9" fill="currentColor" stroke="none" />
      <circle cx="10.4" cy="5" r="0.9" fill="currentColor" stroke="none" />
      <circle cx="5.6" cy="10.2" r="0.9" fill="currentColor" stroke="none" />
    </>
  ),
  // A bolt.
  Firmware: <path d="M9 1.5 3.5 9h4l-1 5.5L12.5 7h-4z" />,
  // An arrow into a tray.
  Fetch: (
    <>
      <path d="M8 2v7.5M4.8 6.5 8 9.7l3.2-3.2" />
      <path d="M2.5 10.5v2a1 1 0 0 0 1 1h9a1 1 0 0 0 1-1v-2" />
    </>
  ),
  // A puzzle piece.
  Plugins: (
    <path d="M3 5.5h2.2a1.6 1.6 0 1 1 3.1 0h2.2v2.2a1.6 1.6 0 1 1 0 3.1v2.7H8.3a1.6 1.6 0 1 0-3.1 0H3v-2.7a1.6 1.6 0 1 0 0-3.1z" />
  ),
  // A toothed wheel.
  Settings: (
    <>
      <path d="M6.9 1.8h2.2l.4 1.7 1.2.5 1.5-.9 1.6 1.6-.9 1.5.5 1.2 1.7.4v2.2l-1.7.4-.5 1.2.9 1.5-1.6 1.6-1.5-.9-1.2.5-.4 1.7H6.9l-.4-1.7-1.2-.5-1.5.9-1.6-1.6.9-1.5-.5-1.2-1.7-.4V6.9l1.7-.4.5-1.2-.9-1.5 1.6-1.6 1.5.9 1.2-.5z" />
      <circle cx="8" cy="8" r="2" />
    </>
  ),
};

export function ViewIcon({ view }: { view: ViewName }) {
  return <Glyph>{glyphs[view]}</Glyph>;
}
