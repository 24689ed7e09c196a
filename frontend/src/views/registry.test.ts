import { describe, expect, it, vi } from "vitest";

// The Fetch view's chunk fails to load once, as a chunk lost on its way would.
const attempts = vi.hoisted(() => ({ count: 0 }));
vi.mock("./fetch/FetchView", () => {
  attempts.count++;
  if (attempts.count === 1) throw new Error("chunk lost");
  return { default: () => null };
});

describe("a view whose chunk failed to load", () => {
  it("is asked for again by the next use, and then drawn by its own component", async () => {
    const { preloadView, viewComponent } = await import("./registry");
    const failed = viewComponent("Fetch");
    await expect(preloadView("Fetch")).rejects.toThrow();
    const retried = viewComponent("Fetch");
    expect(retried).not.toBe(failed);
    await preloadView("Fetch");
    const { default: FetchView } = await import("./fetch/FetchView");
    expect(viewComponent("Fetch")).toBe(FetchView);
    expect(attempts.count).toBe(2);
  });
});
