import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { atom, createStore, Provider } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { installFakeNative } from "../../testing/fakeNative";
import { zipInstallHoldersAtom } from "../../state/zipInstall";
import { RepairButton } from "./RepairButton";

let finishRun: (error: string | null) => void = () => {};
vi.mock("./repairExchange", () => ({
  runRepair: () => new Promise<string | null>((resolve) => (finishRun = resolve)),
}));
vi.mock("../../state/inventory", async (original) => ({
  ...(await original<typeof import("../../state/inventory")>()),
  DownloadURLSelectorFamily: () => atom("https://zips.test/dev.Core.zip"),
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("a repair", () => {
  // The repaired file brings the core's card back at once (its watcher reads
  // it), which takes the button away while the install is still running.
  it("keeps the zip-install overlay off until its run has ended, also once its button is gone", async () => {
    installFakeNative();
    const store = createStore();
    const { unmount } = await act(async () =>
      render(
        <Provider store={store}>
          <I18nextProvider i18n={createI18n("en")}>
            <Suspense fallback={null}>
              <RepairButton cause={{ repairable: true, type: "json_error", path: "Cores/dev.Core/core.json" }} onRepaired={() => {}} />
            </Suspense>
          </I18nextProvider>
        </Provider>,
      ),
    );
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Repair/ })));
    unmount();
    expect(store.get(zipInstallHoldersAtom)).toBe(1);
    await act(async () => finishRun(null));
    expect(store.get(zipInstallHoldersAtom)).toBe(1);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(store.get(zipInstallHoldersAtom)).toBe(0);
  });
});
