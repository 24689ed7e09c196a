import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../../i18n";
import { fakeOutside, installFakeNative, type Answer } from "../../../testing/fakeNative";
import { ReleaseHistory } from "./ReleaseHistory";

const CORE = {
  id: "tst.Remote",
  repository: { platform: "github", owner: "tst", name: "remote" },
  releases: [{ download_url: "https://dl.test/tst.Remote.zip", core: { metadata: { version: "2.0.0", platform_ids: ["snes"] } } }],
};
const RELEASE = { id: 3, name: "Second", tag_name: "v2.0.0", body: "", created_at: "2024-06-01T00:00:00Z", published_at: "2024-06-01T00:00:00Z", assets: [] };

describe("the core page's release history", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("reads the releases again on Retry after a failed read", async () => {
    let reads = 0;
    const outside = fakeOutside((url) => {
      if (url.pathname.endsWith("/cores.json")) return { body: JSON.stringify({ data: [CORE] }) };
      if (url.pathname.endsWith("/platforms.json")) return { body: JSON.stringify({ data: [] }) };
      if (url.pathname !== "/repos/tst/remote/releases") return { status: 404 };
      return ++reads === 1 ? { status: 502 } : { body: JSON.stringify([RELEASE]) };
    });
    installFakeNative(async (cmd, args): Promise<Answer> => {
      const answered = await outside.answer(cmd, args);
      if (answered) return answered;
      if (cmd === "plugin:hosts|get") return { ok: { inventory: "https://inventory.test", code_hosting_api: "https://api.test" } };
      return { ok: null };
    });
    // Suspended reads are retried only for a render inside act().
    await act(async () => {
      render(
        <Provider store={createStore()}>
          <I18nextProvider i18n={createI18n("en")}>
            <ReleaseHistory coreId="tst.Remote" />
          </I18nextProvider>
        </Provider>,
      );
    });
    await screen.findByText("https://api.test/repos/tst/remote/releases answered 502");
    await act(async () => userEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(await screen.findByText("v2.0.0 - Second")).toBeTruthy();
    expect(reads).toBe(2);
  });
});
