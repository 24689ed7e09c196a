import { act, render, screen } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { Suspense, use, useState } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../../../i18n";
import { installFakeNative } from "../../../testing/fakeNative";
import { buttonLabels, labelTone } from "./inputs";
import { emptyPersistFile, type InteractVariable, type PersistFile } from "./interact";
import { SettingsDialog, SliderControl } from "./SettingsDialog";

async function open(files: Record<string, string>, presets: string[] = []) {
  installFakeNative((cmd, args) => {
    const path = (args as { path?: string }).path ?? "";
    if (cmd === "file_exists") return { ok: path in files };
    if (cmd === "read_text_file") return { ok: files[path] };
    if (cmd === "walkdir_list_files") return { ok: presets };
    return { ok: true };
  });
  await act(async () =>
    render(
      <Provider store={createStore()}>
        <I18nextProvider i18n={createI18n("en")}>
          <SettingsDialog coreId="a.b" onClose={() => undefined} />
        </I18nextProvider>
      </Provider>,
    ),
  );
}

const control = (name: string) => screen.getByText(name).closest("tr")!.querySelector(".core-settings__control")!;

describe("the settings dialog", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("gives each type its control, the kept value over the default, and a locked one for a value the core does not keep", async () => {
    const variables = [
      { id: 1, name: "Palette", type: "list", persist: true, defaultval: 0, options: [{ name: "Grey", value: 0 }, { name: "Green", value: 1 }] },
      { id: 2, name: "Blend", type: "check", persist: false, defaultval: 1 },
      { id: 3, name: "Offset", type: "slider_u32", persist: true, defaultval: "0xfffe", graphical: { min: -8, max: 8 } },
      { id: 4, name: "Reset", type: "action" },
      { id: 5, name: "Seed", type: "number_u32", persist: true },
      { id: 6, name: "Hint", type: "dpad_hint", persist: true },
    ];
    await open({
      "Cores/a.b/interact.json": JSON.stringify({ interact: { variables } }),
      "Settings/a.b/Interact/_core/interact_persist.json": JSON.stringify({ interact_persist: { magic: "APF_VER_1", variables: [{ id: 1, type: "list", val: 1 }] } }),
    });
    expect((control("Palette").querySelector("select") as HTMLSelectElement).selectedOptions[0].text).toBe("Green");
    const blend = control("Blend").querySelector("input") as HTMLInputElement;
    expect([blend.type, blend.checked, blend.disabled]).toEqual(["checkbox", true, true]);
    expect(control("Offset").querySelector("output")!.textContent).toBe("-2");
    expect(control("Reset").textContent).toBe("—");
    expect(control("Seed").textContent).toBe("—");
    expect(JSON.parse(control("Hint").textContent!)).toEqual(variables[5]);
    // No presets, nothing to choose.
    expect(document.querySelector(".core-preset-select")).toBeNull();
  });

  it.each([
    ["no interact.json", {}],
    ["no variables", { "Cores/a.b/interact.json": '{"interact":{"magic":"APF_VER_1","variables":[]}}' }],
  ])("says so for a core with %s", async (_, files) => {
    await open(files);
    expect(screen.getByText("No settings found!")).toBeTruthy();
  });

  it("offers the core and its presets by name", async () => {
    await open({}, ["/Arcade.json", "/More/Night mode.json"]);
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["Core", "Arcade", "More/Night mode"]);
  });
});

describe("the inputs' labels", () => {
  const file = (controllers: unknown[]) => ({ input: { controllers } }) as never;

  it("come from the first default controller's mappings of buttons the model has", () => {
    const labels = buttonLabels(
      file([
        { type: "keyboard", mappings: [{ key: "pad_btn_a", name: "Key A" }] },
        { type: "default", mappings: [{ key: "pad_btn_a", name: "Jump" }, { key: "pad_up", name: "Up" }, { key: "pad_trig_r", name: "Fire" }] },
        { type: "default", mappings: [{ key: "pad_btn_b", name: "Second" }] },
      ]),
    );
    expect(labels).toEqual([
      { key: "pad_btn_a", name: "Jump", start: [5.25, -6.35, 1.75], end: [15, -5, 10] },
      { key: "pad_trig_r", name: "Fire", start: [9, 2, -2.5], end: [15, 5, 0] },
    ]);
    expect(buttonLabels(file([{ type: "keyboard", mappings: [{ key: "pad_btn_a", name: "A" }] }]))).toEqual([]);
    expect(buttonLabels(null)).toEqual([]);
  });

  it.each([
    ["white", "dark"],
    ["black", "light"],
    ["trans_purple", "light"],
  ])("on a %s body are %s", (colour, tone) => {
    expect(labelTone(colour)).toBe(tone);
  });
});

describe("the slider", () => {
  // Suspends while it is given a promise that does not settle.
  function Gate({ wait }: { wait: Promise<void> | null }) {
    if (wait) use(wait);
    return null;
  }

  it("stores a value let go while a boundary above shows its fallback again", async () => {
    const volume: InteractVariable = { id: 3, name: "Volume", type: "slider_u32", persist: true, defaultval: "0x0008", graphical: { min: 0, max: 16 } };
    const stored: PersistFile[] = [];
    let suspend: () => void = () => undefined;
    function Page() {
      const [wait, setWait] = useState<Promise<void> | null>(null);
      suspend = () => setWait(new Promise<void>(() => undefined));
      return (
        <Suspense fallback={<p>hidden</p>}>
          <Gate wait={wait} />
          <SliderControl variable={volume} value="0x0008" disabled={false} change={(next) => stored.push(next(emptyPersistFile()))} />
        </Suspense>
      );
    }
    await act(async () => render(<Page />));
    const slider = document.querySelector<HTMLInputElement>('input[type="range"]')!;
    // An urgent drawing that suspends above the slider: React hides it, keeping it in the page.
    act(() => suspend());
    expect(screen.getByText("hidden")).toBeTruthy();
    expect(slider.isConnected).toBe(true);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "12");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
      slider.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(stored.map((file) => file.interact_persist.variables)).toEqual([[{ id: 3, type: "slider_u32", val: "0x000c" }]]);
  });
});
