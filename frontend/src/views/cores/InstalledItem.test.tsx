import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createStore, Provider, useAtomValue } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { setPocketPath } from "../../state/card";
import { CoreInfoSelectorFamily } from "../../state/readers";
import { settled } from "../../state/settled";
import { fakeCard, installFakeNative } from "../../testing/fakeNative";
import { CoreItemBoundary } from "./CoreItemFailure";
import { InstalledItem } from "./CoresList";

const CORE = "dev.Broken";
const CORE_JSON = `Cores/${CORE}/core.json`;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("an installed core card whose core.json is a bad record", () => {
  it.each([
    ["missing", {}, `no file found: "/card/${CORE_JSON}"`],
    ["without its metadata", { [CORE_JSON]: '{"core": {}}' }, `${CORE_JSON} holds no \`core.metadata\` record`],
  ])("%s: says why in its own card, with nothing thrown through the render", async (_, files, message) => {
    // React reports every error a boundary catches on the console.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeNative(fakeCard("/card", files).answer);
    const store = createStore();
    setPocketPath("/card", store);
    // Suspended reads are retried only for a render inside act().
    const { container } = await act(async () =>
      render(
        <Provider store={store}>
          <I18nextProvider i18n={createI18n("en")}>
            <CoreItemBoundary coreId={CORE} paths={[CORE_JSON]}>
              <Suspense fallback={null}>
                <InstalledItem coreId={CORE} onOpen={() => {}} />
              </Suspense>
            </CoreItemBoundary>
          </I18nextProvider>
        </Provider>,
      ),
    );
    const failed = container.querySelector(`.core-item--failed[data-core="${CORE}"]`);
    expect(failed?.querySelector(".core-item__error")?.textContent).toBe(message);
    // The repair offer's own silent boundary may report that it found no inventory here.
    const ofTheCard = reported.mock.calls.filter((call) => call.some((part) => String(part instanceof Error ? part.message : part).includes(message)));
    expect(ofTheCard).toEqual([]);
  });

  // A repair's or a Retry's new read is low priority, as the card watcher's:
  // another part that reads the same file keeps what it shows meanwhile.
  it("reads the file again on Retry without taking a view that reads it too back to its loader", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const card = fakeCard("/card", {});
    let reads = 0;
    installFakeNative((cmd, args) => (cmd === "read_text_file" && ++reads > 1 ? new Promise(() => {}) : card.answer(cmd, args)));
    const store = createStore();
    setPocketPath("/card", store);
    function Reader() {
      return <p>{useAtomValue(settled(CoreInfoSelectorFamily(CORE))).ok ? "read" : "not read"}</p>;
    }
    await act(async () =>
      render(
        <Provider store={store}>
          <I18nextProvider i18n={createI18n("en")}>
            <Suspense fallback={<p>the view is loading</p>}>
              <Reader />
              <CoreItemBoundary coreId={CORE} paths={[CORE_JSON]}>
                <Suspense fallback={null}>
                  <InstalledItem coreId={CORE} onOpen={() => {}} />
                </Suspense>
              </CoreItemBoundary>
            </Suspense>
          </I18nextProvider>
        </Provider>,
      ),
    );
    expect(screen.getByText("not read")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(reads).toBe(2);
    expect(screen.queryByText("the view is loading")).toBeNull();
    expect(screen.getByText("not read")).toBeTruthy();
  });
});
