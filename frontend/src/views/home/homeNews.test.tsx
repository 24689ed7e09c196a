import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../i18n";
import { installFakeNative } from "../../testing/fakeNative";
import { HomeNews } from "./NewsFeed";

const ITEM = { title: "Core 1 1.0.0", link: "", published: Date.UTC(2024, 4, 20), content: "", categories: ["cores", "update", "a.Core1"] };

describe("the home view's news strip", () => {
  afterEach(() => {
    delete window.webkit;
  });

  // A download that fails gives the command's empty list, never its error.
  it.each([
    ["an error reply", { err: "error sending request for url" }, "error sending request for url"],
    ["an empty list", { ok: [] }, "No news could be read from https://feed.test"],
  ])("shows why in its place after %s, and reads the feed again on Retry", async (_, failed, message) => {
    let reads = 0;
    installFakeNative((cmd) => {
      if (cmd === "get_news_feed") return ++reads === 1 ? failed : { ok: [ITEM] };
      if (cmd === "plugin:hosts|get") return { ok: { inventory: "https://inventory.test", news_feed: "https://feed.test" } };
      return { ok: null };
    });
    // Suspended reads are retried only for a render inside act().
    await act(async () => {
      render(
        <Provider store={createStore()}>
          <I18nextProvider i18n={createI18n("en")}>
            <HomeNews />
          </I18nextProvider>
        </Provider>,
      );
    });
    await screen.findByText(message);
    expect(screen.queryByText(/Last updated/)).toBeNull();
    await act(async () => userEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(await screen.findByText(ITEM.title)).toBeTruthy();
    expect(reads).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
