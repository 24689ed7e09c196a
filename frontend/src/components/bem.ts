// Class names as the style sheets expect them: "block", "block__element",
// and " <that name>--<modifier>" for each modifier that is true.
export function bemClass(block: string, element?: string | null, modifiers: Record<string, boolean | undefined> = {}): string {
  const base = element ? `${block}__${element}` : block;
  const modified = Object.entries(modifiers)
    .filter(([, on]) => on === true)
    .map(([modifier]) => ` ${base}--${modifier}`)
    .join("");
  return `${base}${modified}`.trim();
}

// Joins class names, leaving out the empty ones.
export function classes(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}
