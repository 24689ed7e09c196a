// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useRandomIndex } from "./useRandomIndex";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("screenshot picks", () => {
  test("every interval a random screenshot, counted from the last change", () => {
    const picks = [0.7, 0.1, 0.5];
    const random = () => picks.shift() ?? 0;
    const { result, rerender } = renderHook(({ count }) => useRandomIndex(count, 3000, random), {
      initialProps: { count: 3 },
    });
    expect(result.current).toBe(0);
    act(() => void vi.advanceTimersByTime(2999));
    expect(result.current).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe(2);
    // A new list keeps the index and starts the interval again.
    act(() => void vi.advanceTimersByTime(2000));
    rerender({ count: 10 });
    act(() => void vi.advanceTimersByTime(2999));
    expect(result.current).toBe(2);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe(1);
  });

  test("a pick of the same screenshot still waits for the next", () => {
    const picks = [0.1, 0.1, 0.9];
    const { result } = renderHook(() => useRandomIndex(3, 3000, () => picks.shift() ?? 0));
    for (const shown of [0, 0, 2]) {
      act(() => void vi.advanceTimersByTime(3000));
      expect(result.current).toBe(shown);
    }
  });

  test("one screenshot stays, and no screenshots start no timer", () => {
    const one = renderHook(() => useRandomIndex(1, 3000, Math.random));
    act(() => void vi.advanceTimersByTime(30000));
    expect(one.result.current).toBe(0);
    one.unmount();
    expect(vi.getTimerCount()).toBe(0);
    renderHook(() => useRandomIndex(0, 3000, Math.random));
    expect(vi.getTimerCount()).toBe(0);
  });
});
