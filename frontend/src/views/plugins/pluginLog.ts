// A plug-in's log text continues the last line; each line break starts a new one.
export function appendLog(lines: readonly string[], text: string): string[] {
  const [first, ...rest] = text.split(/\r?\n/);
  const next = lines.length > 0 ? [...lines] : [""];
  next[next.length - 1] += first;
  return [...next, ...rest];
}
