import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { setPocketPath } from "../../state/card";
import { fakeCard, installFakeNative } from "../../testing/fakeNative";
import { CoreItemBoundary } from "../cores/CoreItemFailure";
import { GameItem } from "./GameItem";

const CORE = "dev.Gone";
const DATA = `Cores/${CORE}/data.json`;

async function mount(files: Record<string, string>) {
  const card = fakeCard("/card", files);
  installFakeNative(card.answer);
  const store = createStore();
  setPocketPath("/card", store);
  // Suspended reads are retried only for a render inside act().
  const { container } = await act(async () =>
    render(
    <Provider store={store}>
      <I18nextProvider i18n={createI18n("en")}>
        <CoreItemBoundary coreId={CORE} paths={[DATA]} className="games-item">
          <Suspense fallback={<div className="placeholder" />}>
            <GameItem coreId={CORE} />
          </Suspense>
        </CoreItemBoundary>
      </I18nextProvider>
    </Provider>,
    ),
  );
  return { card, container };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a games card whose data.json is a bad record", () => {
  it.each([
    ["missing", {}, `no file found: "/card/${DATA}"`],
    ["without a list of slots", { [DATA]: '{"data": {"data_slots": "slot"}}' }, `${DATA}: \`data.data_slots\` is not a list of slots`],
  ])("%s: says why in its own card, with nothing thrown through the render", async (_, files, message) => {
    // React reports every error a boundary catches on the console.
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = await mount(files);
    const failed = container.querySelector(`.games-item.core-item--failed[data-core="${CORE}"]`);
    expect(failed?.querySelector(".core-item__error")?.textContent).toBe(message);
    expect(reported).not.toHaveBeenCalled();
  });

  it("reads the file afresh on Retry", async () => {
    const { card, container } = await mount({});
    expect(screen.getByRole("alert")).toBeTruthy();
    // Put back, with no slot that loads games: the card then draws nothing.
    card.card.set(DATA, '{"data": {"data_slots": []}}');
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    await waitFor(() => expect(container.querySelector(".core-item--failed, .placeholder")).toBeNull());
    expect(container.innerHTML).toBe("");
  });
});
