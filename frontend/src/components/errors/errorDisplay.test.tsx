import { render, screen } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../i18n";
import { installFakeNative } from "../../testing/fakeNative";
import { ErrorBoundary } from "./ErrorBoundary";

const REPORT = "You can report this via GitHub include the text below & whatever you just did";

function Broken({ message }: { message: string }): never {
  throw new Error(message);
}

// The error display over a child that fails, with "addresses.json" holding `addresses` (none: no file).
function showError(message: string, addresses?: object) {
  installFakeNative((cmd, args) => {
    const { path } = args as { path?: string };
    if (cmd === "plugin:fs|exists") return { ok: addresses !== undefined && path === "addresses.json" };
    if (cmd === "plugin:fs|read_text_file") return { ok: JSON.stringify(addresses) };
    return { ok: null };
  });
  render(
    <Provider store={createStore()}>
      <I18nextProvider i18n={createI18n("en")}>
        <ErrorBoundary>
          <Broken message={message} />
        </ErrorBoundary>
      </I18nextProvider>
    </Provider>,
  );
}

describe("the error display's report tip", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it.each([
    ["no addresses file", undefined, null],
    ["an empty issue tracker", { issue_tracker: "" }, null],
    ["an issue tracker", { issue_tracker: "https://tracker.test/issues" }, "https://tracker.test/issues"],
  ])("shows the tip with %s, linked only to a set address", async (_, addresses, link) => {
    showError("the card went away", addresses);
    // The addresses are read while the tip already shows.
    await expect.poll(() => screen.getByText(REPORT).closest(".link")?.getAttribute("title") ?? null).toBe(link);
    expect(screen.getAllByText(REPORT)).toHaveLength(1);
  });

  it("has no tip for the code host's rate limit", async () => {
    showError("GitHub rate limit reached, retry after 10:00", { issue_tracker: "https://tracker.test/issues" });
    await screen.findByText("GitHub rate limit reached, retry after 10:00");
    expect(screen.queryByText(REPORT)).toBeNull();
  });
});
