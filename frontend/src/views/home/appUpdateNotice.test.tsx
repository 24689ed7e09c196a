import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../i18n";
import { fakeOutside, installFakeNative, type Answer } from "../../testing/fakeNative";
import { AppUpdateNotice } from "./AppUpdateNotice";

const RELEASES = [{ tag_name: "v7.10.0", html_url: "https://code.test/r/7.10.0", published_at: "2024-05-20T00:00:00Z" }];

describe("the home view's update notice", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("reads the releases again on Retry after a failed read", async () => {
    let reads = 0;
    const outside = fakeOutside((url) => {
      if (url.pathname !== "/repos/tessary/tessary/releases") return { status: 404 };
      if (++reads === 1) throw new Error("error sending request for url (https://api.test/repos/tessary/tessary/releases)");
      return { body: JSON.stringify(RELEASES) };
    });
    installFakeNative(async (cmd, args): Promise<Answer> => {
      const answered = await outside.answer(cmd, args);
      if (answered) return answered;
      if (cmd === "plugin:hosts|get") return { ok: { code_hosting_api: "https://api.test" } };
      if (cmd === "plugin:app|version") return { ok: "7.2.1" };
      return { ok: null };
    });
    // Suspended reads are retried only for a render inside act().
    await act(async () => {
      render(
        <Provider store={createStore()}>
          <I18nextProvider i18n={createI18n("en")}>
            <AppUpdateNotice />
          </I18nextProvider>
        </Provider>,
      );
    });
    await screen.findByText(/^error sending request for url/);
    await act(async () => userEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(await screen.findByText("Update Available! v7.10.0")).toBeTruthy();
    expect(reads).toBe(2);
  });
});
