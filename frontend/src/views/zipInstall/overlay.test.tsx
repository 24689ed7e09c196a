import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { dispatchEvent } from "../../bridge/native";
import type { InstallZipEvent } from "../../bridge/records";
import { createI18n } from "../../i18n";
import { startHearingZipInstalls } from "../../state/zipInstall";
import { answerByCommand, installFakeNative } from "../../testing/fakeNative";
import { ZipInstallOverlay } from "./ZipInstallOverlay";

// The progress screen's handheld reads the card's configuration and loads the
// 3D model; the overlay's questions and answers are tested without it.
vi.mock("../../components/Device", () => ({ Device: () => null }));

const question = (title: string, paths: string[]): InstallZipEvent => ({
  type: "InstallZipEvent",
  title,
  files: paths.map((path) => ({ path, exists: false })),
});

function mount() {
  const native = installFakeNative(answerByCommand({ "plugin:fs|exists": false, "plugin:dialog|message": "Allow" }));
  render(
    <Provider store={createStore()}>
      <I18nextProvider i18n={createI18n("en")}>
        <ZipInstallOverlay />
      </I18nextProvider>
    </Provider>,
  );
  const confirmations = () =>
    native
      .emitted()
      .filter((e) => e.event === "install-confirmation")
      .map((e) => e.payload);
  return { native, confirmations };
}

describe("the zip-install overlay", () => {
  it("answers the question it shows once, and declines one asked on top of it", async () => {
    const { confirmations } = mount();
    await act(async () => dispatchEvent("install-zip-event", question("Install a.b", ["Cores/a.b/core.json", "readme.txt"])));
    await screen.findByRole("tree");
    await act(async () => dispatchEvent("install-zip-event", question("Install c.d", ["Cores/c.d/core.json"])));
    expect(screen.getByRole("heading").textContent).toBe("Install a.b");

    fireEvent.click(screen.getByText("Confirm"));
    fireEvent.click(screen.getByText("Confirm"));
    expect(confirmations()).toEqual([
      { type: "InstallConfirmation", paths: [], handle_moved_files: false, allow: false },
      { type: "InstallConfirmation", paths: ["Cores/a.b/core.json"], handle_moved_files: true, allow: true },
    ]);
  });

  it("sends what is ticked and cancels with nothing; the finish closes it", async () => {
    const { confirmations } = mount();
    await act(async () => dispatchEvent("install-zip-event", question("Install", ["Assets/gb/common/x.bin", "Cores/a.b/core.json"])));
    await screen.findByRole("tree");
    fireEvent.click(screen.getByLabelText("Assets/gb"));
    fireEvent.click(screen.getByLabelText("Remove duplicate existing files"));
    fireEvent.click(screen.getByText("Confirm"));
    expect(confirmations().at(-1)).toEqual({
      type: "InstallConfirmation",
      paths: ["Cores/a.b/core.json"],
      handle_moved_files: false,
      allow: true,
    });

    await act(async () => dispatchEvent("install-zip-event", { type: "InstallZipEvent", title: "Copying", files: [], progress: { max: 4, value: 1 } }));
    expect(screen.queryByRole("tree")).toBeNull();
    await act(async () => dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null }));
    expect(screen.queryByRole("heading")).toBeNull();

    await act(async () => dispatchEvent("install-zip-event", question("Again", ["Cores/a.b/core.json"])));
    fireEvent.click(await screen.findByText("Cancel"));
    expect(confirmations().at(-1)).toEqual({ type: "InstallConfirmation", paths: [], handle_moved_files: false, allow: false });
  });

  it("answers a replace question only while an install is shown", async () => {
    const { native } = mount();
    const replies = () => native.emitted().filter((e) => e.event === "replace-confirm-response");
    await act(async () => dispatchEvent("replace-confirm-request", { type: "ReplaceConfirmEvent", previous_core_names: ["old.core"] }));
    await act(async () => dispatchEvent("install-zip-event", { type: "InstallZipEvent", title: "Copying", files: [], progress: { max: 1, value: 0 } }));
    await act(async () => dispatchEvent("replace-confirm-request", { type: "ReplaceConfirmEvent", previous_core_names: ["old.core", "older.core"] }));
    await waitFor(() => expect(replies()).toEqual([{ event: "replace-confirm-response", payload: { type: "ReplaceConfirmation", allow: true } }]));
    const asked = native.invocations().find((call) => call.cmd === "plugin:dialog|message");
    expect(asked?.args).toMatchObject({
      message: "old.core,\nolder.core\n\nAssets, Saves etc will be moved over and the old core will be removed.",
      title: "Replace Cores?",
      okButtonLabel: "Allow",
    });
  });

  // The native task holds the card until it is answered: a question asked
  // while the layout is still being drawn must reach the overlay once it is.
  it("shows a question asked before it was on screen, and only once", async () => {
    startHearingZipInstalls();
    // Nothing left waiting by the tests before.
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    dispatchEvent("install-zip-event", question("Dropped early", ["Cores/a.b/core.json"]));
    const first = mount();
    await screen.findByRole("tree");
    expect(screen.getByRole("heading").textContent).toBe("Dropped early");
    fireEvent.click(screen.getByText("Cancel"));
    expect(first.confirmations()).toEqual([{ type: "InstallConfirmation", paths: [], handle_moved_files: false, allow: false }]);
    cleanup();

    // Ended unanswered (its page went), a question is not asked again.
    dispatchEvent("install-zip-event", question("Gone", ["Cores/c.d/core.json"]));
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    mount();
    await act(async () => undefined);
    expect(screen.queryByRole("heading")).toBeNull();
  });

  // A stalled download sends nothing after its first progress: one heard
  // before the overlay listened must still show, with its Cancel.
  it("shows a download whose progress came before it was on screen, until it is over", async () => {
    startHearingZipInstalls();
    const url = "https://example.com/core.zip";
    dispatchEvent("install-zip-download-progress", { type: "DownloadProgress", url, downloaded: 500, total_size: 100_000 });
    const { native } = mount();
    fireEvent.click(await screen.findByText("Cancel"));
    expect(native.emitted().filter((e) => e.event === "install-zip-cancel-download")).toEqual([{ event: "install-zip-cancel-download", payload: { url } }]);

    // Its end, heard while the overlay was gone, is not shown again.
    cleanup();
    dispatchEvent("install-zip-finished", { type: "ZipInstallFinished", error: null });
    mount();
    await act(async () => undefined);
    expect(document.querySelector(".zip-install")).toBeNull();
  });
});
