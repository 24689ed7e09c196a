// The analogue adapter: a console's analogue plug drawn in the text colour.
export function AnalogizerIcon({ size = 20 }: { size?: number }) {
  return (
    <svg className="icon" width={size} height={size} viewBox="0 0 20 20" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
      <rect x="2.5" y="5" width="15" height="10" rx="2.5" />
      <circle cx="7" cy="10" r="1.6" />
      <circle cx="13" cy="10" r="1.6" />
      <path d="M10 2.5V5M10 15v2.5" />
    </svg>
  );
}
