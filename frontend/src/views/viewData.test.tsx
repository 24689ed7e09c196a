import { act, render } from "@testing-library/react";
import { createStore, Provider, useAtomValue, type Atom } from "jotai";
import { Suspense } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { setPocketPath } from "../state/card";
import { installFakeNative, type Answer } from "../testing/fakeNative";
import { palettesListSelector } from "./palettes/paletteSelectors";
import { ReadAhead } from "./viewData";

afterEach(() => {
  delete window.webkit;
});

// How often a reader of `read` showed its fallback before its value.
function Reader({ read }: { read: Atom<unknown> }) {
  return <p>{String((useAtomValue(read) as unknown[]).length)}</p>;
}

async function drawn(ui: React.ReactNode, store: ReturnType<typeof createStore>) {
  let view!: ReturnType<typeof render>;
  await act(async () => {
    view = render(<Provider store={store}>{ui}</Provider>);
  });
  return view;
}

describe("reading ahead what a view needs first", () => {
  test("the palettes are listed once, and their view then draws them at once, without its loader", async () => {
    const native = installFakeNative((cmd): Answer => (cmd === "walkdir_list_files" ? { ok: ["a.pal", "b.pal"] } : { ok: null }));
    const store = createStore();
    setPocketPath("/media/card", store);
    const ahead = await drawn(<ReadAhead views={["Palettes", "Fetch"]} />, store);
    expect(ahead.container.innerHTML).toBe("");
    ahead.unmount();
    // Drawn without act: a reader that suspended would show its fallback here.
    const view = render(
      <Provider store={store}>
        <Suspense fallback={<p>loading</p>}>
          <Reader read={palettesListSelector} />
        </Suspense>
      </Provider>,
    );
    expect(view.container.textContent).toBe("2");
    expect(native.invocations().filter((i) => i.cmd === "walkdir_list_files")).toHaveLength(1);
  });

  test("a read that fails is left for its view to show", async () => {
    installFakeNative(() => ({ err: "no file found" }));
    const store = createStore();
    setPocketPath("/media/card", store);
    const ahead = await drawn(<ReadAhead views={["Save States"]} />, store);
    expect(ahead.container.innerHTML).toBe("");
  });
});
