import { describe, expect, it } from "vitest";
import { gameCount, gamesFolder, gamesSlot, parseDataSlotParameters, shownCleanablePath } from "./gamesLogic";

describe("data slot parameters", () => {
  it.each<[number | string | undefined, Partial<ReturnType<typeof parseDataSlotParameters>>]>([
    [undefined, { coreSpecific: true, userReloadable: false, platformIndex: 0 }],
    [0, { coreSpecific: false, platformIndex: 0 }],
    ["0x1000002", { coreSpecific: true, platformIndex: 1 }],
    [0x800000, { coreSpecific: false, platformIndex: 2 }],
    [0x1800000, { platformIndex: 3 }],
    ["0x13", { userReloadable: true, coreSpecific: true, nonVolitileFilename: false, readOnly: false, instanceJSON: true }],
    [12, { nonVolitileFilename: true, readOnly: true, coreSpecific: false }],
  ])("%j reads as %j", (parameters, expected) => {
    expect(parseDataSlotParameters(parameters)).toMatchObject(expected);
  });
});

describe("the games slot and folder", () => {
  const bios = { name: "BIOS", required: true, filename: "bios.bin", extensions: [] };
  it("is the first slot with extensions that is required or named slot…", () => {
    const optional = { name: "Extra", extensions: ["sav"] };
    const named = { name: "Slot 1", extensions: ["gb"] };
    const required = { name: "Cartridge", required: true, extensions: ["gbc"] };
    expect(gamesSlot([bios, optional, named, required])).toBe(named);
    expect(gamesSlot([bios, optional])).toBeNull();
    expect(gamesSlot(undefined)).toBeNull();
  });

  it("is the core's own folder without parameters, else common unless core-specific", () => {
    expect(gamesFolder("/card", "gb", "a.gb", parseDataSlotParameters(undefined))).toBe("/card/Assets/gb/a.gb");
    expect(gamesFolder("/card", "gb", "a.gb", parseDataSlotParameters(0))).toBe("/card/Assets/gb/common");
  });

  it("counts games without the files a slot names", () => {
    const found = ["/common/tetris.gb", "/common/bios.bin", "/a.gb/other.gb"];
    expect(gameCount(found, [bios])).toBe(2);
    expect(gameCount(found, undefined)).toBe(3);
  });

  it("shows cleanable files without the card root", () => {
    expect(shownCleanablePath("/card/Assets/._x", "/card")).toBe("Assets/._x");
    expect(shownCleanablePath("Assets/._x", "/card")).toBe("Assets/._x");
  });
});
