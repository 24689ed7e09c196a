import { describe, expect, it } from "vitest";
import { formatDateTime, formatMinutesAgo, formatNumber, formatSize, textOrder } from "./formats";

// Local time, so that the table reads the same in every time zone.
const LATE = new Date(2024, 0, 31, 23, 5, 9);

describe("figures in the interface's language", () => {
  it.each<[string, string | undefined, () => string, string]>([
    ["a size", "en", () => formatSize(1_534_000, "en"), "1.53 MB"],
    ["a size", "de", () => formatSize(1_534_000, "de"), "1,53 MB"],
    ["a size", "de-AT", () => formatSize(1_500, "de-AT"), "1,5 kB"],
    ["a size", "fr", () => formatSize(207_000_000, "fr"), "207 MB"],
    ["a whole size", "de", () => formatSize(29, "de"), "29 B"],
    ["a number", "de", () => formatNumber(1234.5, "de"), "1.234,5"],
    ["a number with three decimals", "de", () => formatNumber(1, "de", { minimumFractionDigits: 3, maximumFractionDigits: 3 }), "1,000"],
    ["a percentage", "de", () => formatNumber(0.42, "de", { style: "percent" }), "42\u00a0%"],
    ["a date and time", "en", () => formatDateTime(LATE, "en"), "1/31/2024, 11:05:09 PM"],
    ["a date and time", "de", () => formatDateTime(LATE, "de"), "31.1.2024, 23:05:09"],
    ["a medium date", "de", () => formatDateTime(LATE, "de", { dateStyle: "medium" }), "31.01.2024"],
    ["minutes ago", "en", () => formatMinutesAgo(2, "en"), "2 minutes ago"],
    ["minutes ago", "de", () => formatMinutesAgo(1, "de"), "vor 1 Minute"],
    // A language the formatters cannot take ("C" from a bare system) writes as they do by default.
    ["a size", "C", () => formatSize(1_500_000, "C"), "1.5 MB"],
    ["a size", undefined, () => formatSize(1_500_000, undefined), "1.5 MB"],
  ])("%s in %s", (_, __, format, expected) => {
    expect(format()).toBe(expected);
  });

  it.each([
    ["de", ["Äpfel", "Apfel", "Zebra", "Birne"], ["Apfel", "Äpfel", "Birne", "Zebra"]],
    ["sv", ["Äpfel", "Apfel", "Zebra", "Birne"], ["Apfel", "Birne", "Zebra", "Äpfel"]],
  ])("orders names as %s does", (language, names, ordered) => {
    expect([...names].sort(textOrder(language))).toEqual(ordered);
  });
});
