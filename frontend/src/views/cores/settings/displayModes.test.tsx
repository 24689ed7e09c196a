import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { I18nextProvider } from "react-i18next";
import { Suspense } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../../i18n";
import { pocketPathAtom } from "../../../state/card";
import { installFakeNative } from "../../../testing/fakeNative";
import { DisplayModes } from "./DisplayModes";
import { currentDisplayModes, DISPLAY_MODES, displayModeIdText, needsWarning, toggleDisplayMode, withDisplayModes, type VideoFile } from "./displayModes";

const scalers = (...heights: number[]) => heights.map((height) => ({ width: 320, height, aspect_w: 4, aspect_h: 3 }));

describe("the display-mode rules", () => {
  it.each<[string, VideoFile, number[]]>([
    ["the file's ids, in its order", { video: { display_modes: [{ id: "0x41" }, { id: "0x10" }, { id: "0xE1" }], scaler_modes: scalers(240) } }, [0x41, 0x10, 0xe1]],
    ["an empty list", { video: { display_modes: [], scaler_modes: scalers(240) } }, []],
    ["no list, a 240-line scaler", { video: { scaler_modes: scalers(144, 240) } }, [0x10]],
    ["no list, 200 and 400 lines", { video: { scaler_modes: scalers(200, 400) } }, []],
    ["no video member", {}, []],
  ])("%s", (_, file, ids) => {
    expect(currentDisplayModes(file)).toEqual(ids);
  });

  it("asks only when turning on a mode that needs the core's support", () => {
    expect(needsWarning([0x10], 0x21)).toBe(true);
    expect(needsWarning([0x10, 0x21], 0x21)).toBe(false);
    expect(needsWarning([0x10], 0x20)).toBe(false);
  });

  it("writes ids as 0x and at least two lower-case digits, keeping the other members in place", () => {
    const file = { note: 1, video: { magic: "APF_VER_1", display_modes: [{ id: "0x10" }], scaler_modes: scalers(240) }, z: 2 };
    const next = withDisplayModes(file, toggleDisplayMode(toggleDisplayMode(currentDisplayModes(file), 0x10), 0xe1));
    expect(JSON.stringify(next)).toBe(
      '{"note":1,"video":{"magic":"APF_VER_1","display_modes":[{"id":"0xe1"}],"scaler_modes":[{"width":320,"height":240,"aspect_w":4,"aspect_h":3}]},"z":2}',
    );
    expect([5, 0x10, 0x1ab].map(displayModeIdText)).toEqual(["0x05", "0x10", "0x1ab"]);
  });
});

describe("the display modes section", () => {
  afterEach(() => {
    delete window.webkit;
  });

  async function mount(videoJson: string, answer = "Ok") {
    const native = installFakeNative((cmd) => {
      if (cmd === "file_exists") return { ok: true };
      if (cmd === "read_text_file") return { ok: videoJson };
      if (cmd === "plugin:dialog|message") return { ok: answer };
      return { ok: true };
    });
    const store = createStore();
    store.set(pocketPathAtom, "/card");
    await act(async () =>
      render(
        <Provider store={store}>
          <I18nextProvider i18n={createI18n("en")}>
            <Suspense fallback="loading">
              <DisplayModes coreId="a.GB" />
            </Suspense>
          </I18nextProvider>
        </Provider>,
      ),
    );
    const writes = () =>
      native
        .invocations()
        .filter(({ cmd }) => cmd === "save_file")
        .map(({ args }) => {
          const { path, buffer } = args as { path: string; buffer: Uint8Array };
          return [path, new TextDecoder().decode(buffer)];
        });
    const asked = () => native.invocations().filter(({ cmd }) => cmd === "plugin:dialog|message").length;
    return { writes, asked };
  }

  const pressed = () => screen.getAllByRole("button", { pressed: true }).map((bubble) => bubble.textContent);

  it("starts a file without a list at CRT Trinitron for a 240-line core, and writing adds the list", async () => {
    const { writes } = await mount('{"video":{"magic":"APF_VER_1","scaler_modes":[{"height":240}]}}');
    await screen.findByText("CRT Trinitron");
    expect(pressed()).toEqual(["CRT Trinitron"]);
    expect(screen.getAllByRole("button").map((bubble) => bubble.dataset.mode)).toEqual(DISPLAY_MODES.map(({ key }) => key));
    fireEvent.click(screen.getByText("Grayscale LCD"));
    await waitFor(() => expect(writes()).toHaveLength(1));
    expect(writes()[0]).toEqual([
      "/card/Cores/a.GB/video.json",
      '{\n  "video": {\n    "magic": "APF_VER_1",\n    "scaler_modes": [\n      {\n        "height": 240\n      }\n    ],\n    "display_modes": [\n      {\n        "id": "0x10"\n      },\n      {\n        "id": "0x20"\n      }\n    ]\n  }\n}',
    ]);
    await waitFor(() => expect(pressed()).toEqual(["CRT Trinitron", "Grayscale LCD"]));
  });

  it("asks before turning on Original GB DMG; Cancel changes nothing, turning it off does not ask", async () => {
    const cancelled = await mount('{"video":{"display_modes":[{"id":"0x10"}]}}', "Cancel");
    fireEvent.click(await screen.findByText("Original GB DMG"));
    await waitFor(() => expect(cancelled.asked()).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(cancelled.writes()).toEqual([]);
    expect(pressed()).toEqual(["CRT Trinitron"]);
  });

  it("turns a mode that needs support off without asking", async () => {
    const { writes, asked } = await mount('{"video":{"display_modes":[{"id":"0x21"},{"id":"0x10"}]}}');
    fireEvent.click(await screen.findByText("Original GB DMG"));
    await waitFor(() => expect(writes()).toHaveLength(1));
    expect(asked()).toBe(0);
    expect(JSON.parse(writes()[0][1])).toEqual({ video: { display_modes: [{ id: "0x10" }] } });
  });

  it("writes a 17th mode and shows the limit", async () => {
    const sixteen = DISPLAY_MODES.filter(({ needsCoreSupport }) => !needsCoreSupport).slice(0, 16);
    const { writes } = await mount(JSON.stringify({ video: { display_modes: sixteen.map(({ id }) => ({ id: displayModeIdText(id) })) } }));
    await screen.findByText("CRT Trinitron");
    expect(screen.queryByText(/Cores only support up to 16/)).toBeNull();
    fireEvent.click(screen.getByText("Vacuum Fluorescent"));
    await screen.findByText("Cores only support up to 16 display modes, you have 17 selected");
    expect(JSON.parse(writes()[0][1]).video.display_modes).toHaveLength(17);
  });
});
