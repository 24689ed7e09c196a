import { act, render, screen } from "@testing-library/react";
import { atom, createStore, Provider } from "jotai";
import { Suspense, useState } from "react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { useLastValue } from "./lastValue";

describe("the last value of an async atom", () => {
  it("keeps the value read shown through an urgent drawing while the next is read", async () => {
    // React reports a reader that suspended in use() and then finished without it.
    const reported = vi.spyOn(console, "error");
    onTestFinished(() => reported.mockRestore());
    const store = createStore();
    let resolveNext: (text: string) => void = () => undefined;
    const reads = atom(0);
    const text = atom((get) => (get(reads) === 0 ? Promise.resolve("first") : new Promise<string>((resolve) => (resolveNext = resolve))));
    let redraw: () => void = () => undefined;
    function Reader() {
      const [, setCount] = useState(0);
      redraw = () => setCount((n) => n + 1);
      return <p>{useLastValue(text)}</p>;
    }
    await act(async () =>
      render(
        <Provider store={store}>
          <Suspense fallback={<p>loading</p>}>
            <Reader />
          </Suspense>
        </Provider>,
      ),
    );
    expect(await screen.findByText("first")).toBeTruthy();

    act(() => store.set(reads, 1));
    act(() => redraw());
    expect(screen.getByText("first")).toBeTruthy();
    expect(screen.queryByText("loading")).toBeNull();

    await act(async () => resolveNext("second"));
    expect(await screen.findByText("second")).toBeTruthy();
    expect(reported).not.toHaveBeenCalled();
  });
});
