import { createStore } from "jotai";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { pocketPathAtom } from "../../state/card";
import { installFakeNative, type FakeNative } from "../../testing/fakeNative";
import { HVCRTConfigSelector, usesCrtSettings } from "./crtSettingsSelector";

describe("the Analogizer settings file", () => {
  let native: FakeNative;
  let file: Uint8Array | null;
  beforeEach(() => {
    file = null;
    native = installFakeNative((cmd) => {
      if (cmd === "file_exists") return { ok: file !== null };
      if (cmd === "read_binary_file") return { ok: file };
      return { ok: true };
    });
  });
  afterEach(() => {
    delete window.webkit;
  });

  it.each([
    ["no file", null, { video: "Disable Analog Video", snac: "None" }],
    ["a short file", new Uint8Array([0x90, 0x00]), { video: "Disable Analog Video", snac: "None" }],
    ["NTSC with SNES, low bits set", new Uint8Array([0x90, 0x00, 0x3f, 0xff]), { video: "Y/C NTSC (SVideo, Composite video)", snac: "SNES" }],
  ])("reads %s", async (_, bytes, settings) => {
    file = bytes;
    expect(await createStore().get(HVCRTConfigSelector)).toEqual(settings);
  });

  it("writes the word under the card root, and nothing for a text no table has", async () => {
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    await store.set(HVCRTConfigSelector, { video: "RGsB", snac: "PCE Multitap" });
    await expect(store.set(HVCRTConfigSelector, { video: "VGA", snac: "None" })).rejects.toThrow("Non-video value VGA");
    await store.set(HVCRTConfigSelector, undefined);
    const writes = () => native.invocations().filter(({ cmd }) => cmd === "save_file");
    await expect.poll(writes).toEqual([
      { cmd: "save_file", args: { path: "/media/card/Assets/hvpatreon/common/crtcfg.bin", buffer: new Uint8Array([0xc0, 0x80, 0x60, 0x00]) } },
      { cmd: "save_file", args: { path: "/media/card/Assets/hvpatreon/common/crtcfg.bin", buffer: new Uint8Array(4) } },
    ]);
  });

  it("keeps the other value of a choice made before the card reports the last write", async () => {
    file = new Uint8Array([0x82, 0x00, 0x10, 0x00]);
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    await store.set(HVCRTConfigSelector, { video: "Y/C NTSC (SVideo, Composite video)" });
    await store.set(HVCRTConfigSelector, { snac: "SNES" });
    await expect.poll(() => native.invocations().filter(({ cmd }) => cmd === "save_file").at(-1)?.args).toMatchObject({ buffer: new Uint8Array([0x90, 0x00, 0x30, 0x00]) });
    expect(await store.get(HVCRTConfigSelector)).toEqual({ video: "Y/C NTSC (SVideo, Composite video)", snac: "SNES" });
  });

  it("shows what the file holds again after a failed write", async () => {
    file = new Uint8Array([0x90, 0x00, 0x30, 0x00]);
    native = installFakeNative((cmd) => {
      if (cmd === "file_exists") return { ok: true };
      if (cmd === "read_binary_file") return { ok: file };
      return { err: "Permission denied" };
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    onTestFinished(() => logged.mockRestore());
    const store = createStore();
    store.set(pocketPathAtom, "/media/card");
    await store.set(HVCRTConfigSelector, { video: "RGsB" });
    await expect.poll(() => store.get(HVCRTConfigSelector)).toEqual({ video: "Y/C NTSC (SVideo, Composite video)", snac: "SNES" });
    expect(logged).toHaveBeenCalledWith("The CRT settings could not be written", "Permission denied");
  });
});

describe("the cores that use the Analogizer settings", () => {
  const core = (platform_ids: string[]) => ({ core: { metadata: { platform_ids } } });
  const data = (...filenames: string[]) => ({ data: { data_slots: filenames.map((filename) => ({ filename })) } });
  it.each([
    ["the author's platform and the file's slot", core(["nes", "hvpatreon"]), data("rom.nes", "crtcfg.bin"), true],
    ["no slot for the file", core(["hvpatreon"]), data("rom.nes"), false],
    ["another author's core with such a slot", core(["nes"]), data("crtcfg.bin"), false],
    ["no data slots at all", core(["hvpatreon"]), { data: {} }, false],
  ])("%s", (_, coreJson, dataJson, shown) => {
    expect(usesCrtSettings(coreJson, dataJson)).toBe(shown);
  });
});
