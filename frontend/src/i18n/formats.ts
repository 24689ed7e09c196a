// Named number styles the tables use: "{count, number, long}" is the whole
// number, "{count, number, short}" a compact one (1.2K).
export const formats = {
  number: {
    long: { maximumFractionDigits: 0 },
    short: { notation: "compact", compactDisplay: "short" },
  },
} as const;
