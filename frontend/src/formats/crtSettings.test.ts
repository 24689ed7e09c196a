import { describe, expect, it } from "vitest";
import { DEFAULT_CRT_SETTINGS, encodeCrtSettings, readCrtSettings, SNAC_CONTROLLERS, VIDEO_MODES } from "./crtSettings";

describe("CRT settings", () => {
  it.each([
    ["Y/C NTSC (SVideo, Composite video)", "SNES", [0x90, 0x00, 0x30, 0x00]],
    ["RGsB", "PCE Multitap", [0xc0, 0x80, 0x60, 0x00]],
    ["Disable Analog Video", "None", [0, 0, 0, 0]],
  ])("%s with %s is stored as %j and read back", (video, snac, bytes) => {
    const encoded = encodeCrtSettings({ video, snac });
    expect(Array.from(encoded)).toEqual(bytes);
    expect(readCrtSettings(encoded)).toEqual({ video, snac });
  });

  it("stores the default as four zero bytes", () => {
    expect(Array.from(encodeCrtSettings())).toEqual([0, 0, 0, 0]);
  });

  it("round-trips every pair of listed values", () => {
    for (const { text: video } of VIDEO_MODES)
      for (const { text: snac } of SNAC_CONTROLLERS) expect(readCrtSettings(encodeCrtSettings({ video, snac }))).toEqual({ video, snac });
  });

  it.each([
    ["an unlisted SNAC code beside a listed video mode", [0x82, 0x00, 0x40, 0x00]],
    ["an unlisted video mode", [0x12, 0x30, 0x10, 0x00]],
    ["a file shorter than 4 bytes", [0x90, 0x00, 0x30]],
    ["an empty file", []],
  ])("reads %s as the default", (_, bytes) => {
    expect(readCrtSettings(Uint8Array.from(bytes))).toEqual(DEFAULT_CRT_SETTINGS);
  });

  it("reads a missing file as the default", () => {
    expect(readCrtSettings(null)).toEqual(DEFAULT_CRT_SETTINGS);
  });

  it("ignores the low 12 bits on read and clears them on the next write", () => {
    const read = readCrtSettings(Uint8Array.of(0x90, 0x00, 0x3f, 0xff));
    expect(read).toEqual({ video: "Y/C NTSC (SVideo, Composite video)", snac: "SNES" });
    expect(Array.from(encodeCrtSettings(read))).toEqual([0x90, 0x00, 0x30, 0x00]);
  });

  it.each([
    [{ video: "VGA", snac: "None" }, "Non-video value VGA"],
    [{ video: "RGsB", snac: "Joystick" }, "Non-snac value Joystick"],
  ])("refuses %j", (settings, message) => {
    expect(() => encodeCrtSettings(settings)).toThrow(message);
  });
});
