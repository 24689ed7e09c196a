import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { Suspense } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../i18n";
import { setPocketPath } from "../../state/card";
import { COLOUR_NAMES } from "../../device3d/colours";
import { fakeCard, installFakeNative, type Answer } from "../../testing/fakeNative";
import { COLOUR_GROUPS } from "./colourGroups";
import SettingsView from "./SettingsView";

const root = "/media/card";
const config = (extra: object = {}) =>
  JSON.stringify({ version: "7.2.1", colour: "black", archive_url: null, saves: [], hidden_cores: [], plugins: [], ...extra });

// The card, the settings folder (`files`) and the commands the view calls; the credential store answers unless `noStore`.
async function openSettings(
  cardConfig: string,
  {
    noStore = false,
    files = {} as Record<string, string>,
    folderSize,
  }: { noStore?: boolean; files?: Record<string, string>; folderSize?: () => Promise<Answer> } = {},
) {
  const { card, answer } = fakeCard(root, { "tessary.json": cardConfig });
  const native = installFakeNative((cmd, args): Answer | Promise<Answer> => {
    const { path, data } = args as { path: string; data: string };
    if (cmd === "get_folder_size" && folderSize) return folderSize();
    if (cmd === "plugin:fs|exists") return { ok: path in files };
    if (cmd === "plugin:fs|read_text_file") return { ok: files[path] };
    if (cmd === "plugin:fs|write_text_file") {
      files[path] = data;
      return { ok: null };
    }
    if (cmd.startsWith("plugin:credentials|") && noStore) return { err: "the credential store is unavailable: no secret service" };
    if (cmd === "plugin:credentials|get") return { ok: null };
    if (cmd === "plugin:hosts|get") return { ok: { archive: "https://archive.test" } };
    if (["downconvert_all_pal_files", "get_folder_size", "plugin:path|resolve_directory", "plugin:fs|write_text_file"].includes(cmd))
      return { ok: cmd === "get_folder_size" ? 1234 : null };
    return answer(cmd, args) as Answer;
  });
  const store = createStore();
  setPocketPath(root, store);
  const i18n = createI18n("en");
  // Suspended reads are retried only for a render inside act().
  const show = () =>
    act(async () => {
      render(
        <Provider store={store}>
          <I18nextProvider i18n={i18n}>
            <Suspense fallback="loading">
              <SettingsView />
            </Suspense>
          </I18nextProvider>
        </Provider>,
      );
    });
  await show();
  const saved = () => JSON.parse(card.get("tessary.json")!);
  const calls = (name: string) => native.invocations().filter((i) => i.cmd === name).length;
  return { saved, calls, show };
}

const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;

describe("the Settings view", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("offers every colour once, in groups, and Match Body only for the buttons", () => {
    expect(COLOUR_GROUPS.flatMap((group) => group.colours).sort()).toEqual([...COLOUR_NAMES].sort());
  });

  it("reads the file cache's size at every visit and shows the last one meanwhile", async () => {
    let pending: ((answer: Answer) => void)[] = [];
    const answerAll = (bytes: number) =>
      act(async () => {
        pending.forEach((resolve) => resolve({ ok: bytes }));
        pending = [];
      });
    const { calls, show } = await openSettings(config(), { folderSize: () => new Promise((resolve) => pending.push(resolve)) });
    await answerAll(1234);
    await screen.findByText("1.23 kB");
    const read = calls("get_folder_size");
    cleanup();
    await show();
    expect(calls("get_folder_size")).toBeGreaterThan(read);
    // The new size is not in yet: the last one stands, with no loader in its place.
    expect(screen.getByText("1.23 kB")).toBeTruthy();
    expect(document.querySelector(".settings__loader")).toBeNull();
    await answerAll(5000);
    await screen.findByText("5 kB");
  });

  it("removes button_colour for Match Body and writes a chosen colour", async () => {
    const { saved } = await openSettings(config({ button_colour: "blue" }));
    await screen.findByLabelText("Buttons");
    expect(select("Buttons").value).toBe("blue");
    expect([...select("Body").options].map((o) => o.value)).not.toContain("match");
    fireEvent.change(select("Buttons"), { target: { value: "match" } });
    await waitFor(() => expect(saved()).not.toHaveProperty("button_colour"));
    fireEvent.change(select("Buttons"), { target: { value: "red" } });
    await waitFor(() => expect(saved().button_colour).toBe("red"));
  });

  it("starts one palette conversion per tick and stores the choice", async () => {
    const { saved, calls } = await openSettings(config({ gb_palette_convert: false }));
    const box = (await screen.findByLabelText("Enable automatic .gbp files")) as HTMLInputElement;
    // Each click once the box shows the last one.
    for (const ticked of [true, false, true]) {
      fireEvent.click(box);
      await waitFor(() => expect(saved().gb_palette_convert).toBe(ticked));
      await waitFor(() => expect(box.checked).toBe(ticked));
    }
    expect(calls("downconvert_all_pal_files")).toBe(2);
  });

  it("stores the archive address only on Save, as typed", async () => {
    const { saved } = await openSettings(config());
    const field = await screen.findByLabelText("ROM & BIOS archive (Required Files)");
    fireEvent.change(field, { target: { value: "https://archive.test/download/mine" } });
    await act(async () => undefined);
    expect(saved().archive_url).toBeNull();
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(saved().archive_url).toBe("https://archive.test/download/mine"));
  });

  it("shows hidden cores, removes one on a click, and the clear button goes with the last", async () => {
    const { saved } = await openSettings(config({ hidden_cores: ["a.b"] }));
    expect(await screen.findByText("Clear hidden cores list")).toBeTruthy();
    fireEvent.click(screen.getByText("a.b"));
    await waitFor(() => expect(saved().hidden_cores).toEqual([]));
    await waitFor(() => expect(screen.queryByText("Clear hidden cores list")).toBeNull());
  });

  it.each([
    [true, false],
    [false, true],
  ])("with a credential store %s says the token is not stored: %s", async (storeAnswers, notStored) => {
    await openSettings(config(), { noStore: !storeAnswers });
    await screen.findByLabelText("Github Token");
    await act(async () => undefined);
    expect(screen.queryByText(/^Not stored/) !== null).toBe(notStored);
  });

  it("without a store keeps an old plain token usable and removes it from its file on request", async () => {
    const files = { "github-token-atom.json": '{"value": "ghp_old"}' };
    await openSettings(config(), { noStore: true, files });
    const field = (await screen.findByLabelText("Github Token")) as HTMLInputElement;
    expect(field.value).toBe("ghp_old");
    expect(screen.getByText("Remove")).toBeTruthy();
    expect(screen.getByText(/still saved as plain text/)).toBeTruthy();
    expect(screen.queryByText(/^Not stored/)).toBeNull();
    await act(async () => fireEvent.click(screen.getByText("Remove it from the file")));
    await waitFor(() => expect(files["github-token-atom.json"]).toBe("{}"));
    expect(screen.queryByText(/still saved as plain text/)).toBeNull();
    expect(screen.getByText(/^Not stored/)).toBeTruthy();
    expect(field.value).toBe("ghp_old");
  });
});
