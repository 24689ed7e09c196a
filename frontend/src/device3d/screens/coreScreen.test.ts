import { describe, expect, test } from "vitest";
import { drawCoreScreen, fitFontSize } from "./coreScreen";

// A context whose text is `advance` px wide per character and font pixel.
function fakeContext(advance = 0.8) {
  const calls: unknown[][] = [];
  const context = {
    font: "",
    fillStyle: "",
    textAlign: "",
    measureText(text: string) {
      const px = Number(/^(\d+)px/.exec(this.font)?.[1] ?? 0);
      return { width: text.length * px * advance } as TextMetrics;
    },
    fillRect: (...args: unknown[]) => calls.push(["fillRect", context.fillStyle, ...args]),
    drawImage: (...args: unknown[]) => calls.push(["drawImage", ...args.slice(1)]),
    fillText: (...args: unknown[]) => calls.push(["fillText", context.fillStyle, context.font, context.textAlign, ...args]),
  };
  return { context, calls };
}

describe("core screen", () => {
  test.each([
    ["agg23.GB", 110], // 8 characters: 155 px is 992 wide, 110 px is 704
    ["Spiritualized.GBA", 50],
    ["x", 155],
    // At 5 px each character is 4 px wide: 180 fit in 720.
    ["x".repeat(180), 5],
    ["x".repeat(181), 0],
  ])("%s is set at %i px of the device font", (id, px) => {
    const { context } = fakeContext();
    expect(fitFontSize(context as never, id)).toBe(px);
    expect(context.font).toBe(`${px}px GamePocket`);
  });

  test("the banner spans the width, centred, with the identifier in white below", () => {
    const { context, calls } = fakeContext();
    drawCoreScreen(context as never, { width: 521, height: 165 } as never, "agg23.GB");
    const height = (165 * 800) / 521;
    expect(calls).toEqual([
      ["fillRect", "#222", 0, 0, 800, 720],
      ["drawImage", 0, 360 - height / 2, 800, height],
      ["fillText", "white", "110px GamePocket", "center", "agg23.GB", 400, 640],
    ]);
  });
});
