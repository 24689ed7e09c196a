import prettyBytes from "pretty-bytes";

// Decimal units (B, kB, MB, GB...), three significant digits, a space before the unit.
export function formatSize(bytes: number): string {
  return prettyBytes(bytes);
}
