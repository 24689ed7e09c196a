import { createStore } from "jotai";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fsWatchTick } from "../../../state/ticks";
import { pocketPathAtom } from "../../../state/card";
import { installFakeNative } from "../../../testing/fakeNative";
import { persistSelector, updateCardJson } from "./coreFiles";
import {
  chooseListOption,
  chooseRadio,
  emptyPersistFile,
  persistFilePath,
  readSigned16,
  resetAll,
  setChecked,
  setSlider,
  sliderStoredValue,
  type InteractVariable,
  type PersistFile,
} from "./interact";

const radio = (id: number, defaultval = 0): InteractVariable => ({ id, name: `R${id}`, type: "radio", group: "0x10", persist: true, defaultval });
const stored = (file: PersistFile) => file.interact_persist.variables;

describe("slider values", () => {
  it.each([
    ["0x0010", 16],
    ["0x7fff", 32767],
    ["0x8000", -32768],
    ["0xFFFF", -1],
    ["0xfff6", -10],
    ["12", 18],
  ])("reads the text %s as %d", (text, number) => {
    expect(readSigned16(text)).toBe(number);
  });

  it.each([
    [-1, "0x0010", "0xffff"],
    [-32768, "0x0000", "0x8000"],
    [42, "0x0000", "0x002a"],
    [42, 7, 42],
    [-3, undefined, -3],
  ])("stores %d over a current value of %j as %j", (number, current, val) => {
    expect(sliderStoredValue(number, current)).toBe(val);
  });

  it("keeps the text form of a default given as text", () => {
    const slider: InteractVariable = { id: 3, type: "slider_u32", persist: true, defaultval: "0xfff6", graphical: { min: -20, max: 20 } };
    expect(stored(setSlider(emptyPersistFile(), slider, -5))).toEqual([{ id: 3, type: "slider_u32", val: "0xfffb" }]);
  });
});

describe("stored values", () => {
  const list: InteractVariable = { id: 1, type: "list", persist: true, defaultval: 0, options: [{ name: "A", value: 0 }, { name: "B", value: 1 }] };

  it("replaces a variable's entry at the end, and stores nothing for one the core does not persist", () => {
    const file: PersistFile = { interact_persist: { magic: "APF_VER_1", variables: [{ id: 1, type: "list", val: 0 }, { id: 2, type: "check", val: 1 }] } };
    expect(stored(chooseListOption(file, list, 1))).toEqual([{ id: 2, type: "check", val: 1 }, { id: 1, type: "list", val: 1 }]);
    expect(setChecked(file, { id: 9, type: "check", persist: false }, true)).toBe(file);
  });

  it("chooses one of a radio group: 1 for it, 0 for the group's others that are stored", () => {
    const group = [radio(1), radio(2), radio(3), { ...radio(4), group: "0x20" }];
    const file: PersistFile = {
      interact_persist: { magic: "APF_VER_1", variables: [{ id: 1, type: "radio", val: 1 }, { id: 3, type: "radio", val: 0 }, { id: 4, type: "radio", val: 1 }] },
    };
    expect(stored(chooseRadio(file, group, group[1]))).toEqual([
      { id: 4, type: "radio", val: 1 },
      { id: 2, type: "radio", val: 1 },
      { id: 1, type: "radio", val: 0 },
      { id: 3, type: "radio", val: 0 },
    ]);
  });

  it("turns off a group's unstored choice that defaults to on, and leaves the others unstored", () => {
    const group = [radio(1, 1), radio(2), radio(3)];
    expect(stored(chooseRadio(emptyPersistFile(), group, group[2]))).toEqual([
      { id: 3, type: "radio", val: 1 },
      { id: 1, type: "radio", val: 0 },
    ]);
  });

  it("refuses a radio choice of a variable that is not a radio button", () => {
    expect(() => chooseRadio(emptyPersistFile(), [list], list)).toThrow("not a radio button");
  });

  it.each([
    [null, "Settings/a.b/Interact/_core/interact_persist.json"],
    ["/Arcade.json", "Settings/a.b/Interact/Arcade.json"],
    ["/sub/Mode 2.json", "Settings/a.b/Interact/sub/Mode 2.json"],
  ])("keeps the values of %s in %s", (preset, path) => {
    expect(persistFilePath("a.b", preset)).toBe(path);
  });
});

describe("the written settings file", () => {
  afterEach(() => {
    delete window.webkit;
  });

  function card(files: Record<string, string>) {
    const native = installFakeNative((cmd, args) => {
      const path = (args as { path?: string }).path ?? "";
      if (cmd === "file_exists") return { ok: path in files };
      if (cmd === "read_text_file") return path in files ? { ok: files[path] } : { err: "no file found" };
      return { ok: true };
    });
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    const written = () =>
      native
        .invocations()
        .filter(({ cmd }) => cmd === "save_file")
        .map(({ args }) => {
          const { path, buffer } = args as { path: string; buffer: Uint8Array };
          return [path, new TextDecoder().decode(buffer)];
        });
    return { store, written };
  }

  const path = "Settings/a.b/Interact/_core/interact_persist.json";
  const check: InteractVariable = { id: "0x20", type: "check", persist: true, defaultval: 0 };

  it("starts a missing file with the magic and the one value", async () => {
    const { store, written } = card({});
    await updateCardJson(store, path, persistSelector("a.b", null), (file) => setChecked(file, check, true));
    expect(written()).toEqual([
      [
        `/media/card/${path}`,
        '{\n  "interact_persist": {\n    "magic": "APF_VER_1",\n    "variables": [\n      {\n        "id": "0x20",\n        "type": "check",\n        "val": 1\n      }\n    ]\n  }\n}',
      ],
    ]);
    // Shown at once, before the card reports the change.
    expect(stored(await store.get(persistSelector("a.b", null)))).toEqual([{ id: "0x20", type: "check", val: 1 }]);
  });

  it("keeps the file's other keys in their order, and Reset All empties only the values", async () => {
    const { store, written } = card({
      [path]: '{"note":"kept","interact_persist":{"variables":[{"id":32,"type":"check","val":0}],"magic":"APF_VER_1","extra":[1]},"z":0}',
    });
    // Both asked at once, as quick clicks would: the second starts from the first.
    await Promise.all([
      updateCardJson(store, path, persistSelector("a.b", null), (file) => setChecked(file, check, true)),
      updateCardJson(store, path, persistSelector("a.b", null), (file) => setChecked(file, { ...check, id: 7 }, false)),
    ]);
    await updateCardJson(store, path, persistSelector("a.b", null), resetAll);
    expect(written().map(([, text]) => text)).toEqual([
      '{\n  "note": "kept",\n  "interact_persist": {\n    "variables": [\n      {\n        "id": "0x20",\n        "type": "check",\n        "val": 1\n      }\n    ],\n    "magic": "APF_VER_1",\n    "extra": [\n      1\n    ]\n  },\n  "z": 0\n}',
      '{\n  "note": "kept",\n  "interact_persist": {\n    "variables": [\n      {\n        "id": "0x20",\n        "type": "check",\n        "val": 1\n      },\n      {\n        "id": 7,\n        "type": "check",\n        "val": 0\n      }\n    ],\n    "magic": "APF_VER_1",\n    "extra": [\n      1\n    ]\n  },\n  "z": 0\n}',
      '{\n  "note": "kept",\n  "interact_persist": {\n    "variables": [],\n    "magic": "APF_VER_1",\n    "extra": [\n      1\n    ]\n  },\n  "z": 0\n}',
    ]);
  });

  it("a change event arriving while a write is on its way does not undo that write", async () => {
    const files: Record<string, string> = {};
    let land = () => {};
    const native = installFakeNative(async (cmd, args) => {
      const { path: asked = "", buffer } = args as { path?: string; buffer?: Uint8Array };
      if (cmd === "file_exists") return { ok: asked in files };
      if (cmd === "read_text_file") return asked in files ? { ok: files[asked] } : { err: "no file found" };
      if (cmd === "save_file") {
        await new Promise<void>((resolve) => (land = resolve));
        files[asked.replace("/media/card/", "")] = new TextDecoder().decode(buffer);
      }
      return { ok: true };
    });
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    const first = updateCardJson(store, path, persistSelector("a.b", null), (file) => setChecked(file, check, true));
    await vi.waitFor(() => expect(native.invocations().some(({ cmd }) => cmd === "save_file")).toBe(true));
    // The card's event for an earlier write, and a render reading the card before this write landed.
    store.set(fsWatchTick(path), Date.now() + 1000);
    expect(stored(await store.get(persistSelector("a.b", null)))).toEqual([]);
    land();
    await first;
    const second = updateCardJson(store, path, persistSelector("a.b", null), (file) => setChecked(file, { ...check, id: 7 }, false));
    await vi.waitFor(() => expect(native.invocations().filter(({ cmd }) => cmd === "save_file")).toHaveLength(2));
    land();
    await second;
    expect(stored(JSON.parse(files[path]))).toEqual([
      { id: "0x20", type: "check", val: 1 },
      { id: 7, type: "check", val: 0 },
    ]);
  });

  it("rejects a broken file with the parser's message, naming the file", async () => {
    const { store } = card({ [path]: '{"interact_persist": ' });
    await expect(store.get(persistSelector("a.b", null))).rejects.toThrow(`Failed to parse JSON file ${path}: `);
  });
});
