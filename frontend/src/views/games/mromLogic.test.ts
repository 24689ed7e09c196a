import { describe, expect, it } from "vitest";
import { describeDump, moveDumps } from "./mromLogic";

describe("a cartridge dump", () => {
  it("GAME.GBC in CGB keeps its folder name and finds both saves", () => {
    expect(describeDump("/CGB/GAME.GBC", 0x0badcafe, { dumpedSave: true, pocketSave: true })).toEqual({
      platform: "CGB",
      path: "Assets/mrom/common/CGB/GAME.GBC",
      name: "GAME.GBC",
      crc32: "badcafe",
      dumpedSave: "Assets/mrom/common/CGB/GAME.SAV",
      pocketSave: "Saves/mrom/common/CGB/GAME.sav",
      dest: "/Assets/gbc/common/GAME.gbc",
      save: "dump",
    });
  });

  it.each([
    [{ dumpedSave: false, pocketSave: true }, "pocket"],
    [{ dumpedSave: false, pocketSave: false }, "none"],
  ])("with saves %j chooses %s", (exists, save) => {
    expect(describeDump("/DMG/T.GB", 1, exists)).toMatchObject({ save, dest: "/Assets/gb/common/T.gb" });
  });

  it("copies a dumped save to the ROM's save path before the move, in row order", async () => {
    const steps: string[] = [];
    const rows = [
      describeDump("/DMG/A.GB", 1, { dumpedSave: true, pocketSave: false }),
      describeDump("/CGB/B.GBC", 2, { dumpedSave: false, pocketSave: true }),
    ];
    await moveDumps(rows, "/card", {
      copy: async (from, to) => steps.push(`copy ${from} -> ${to}`),
      move: async (from, to) => steps.push(`move ${from} -> ${to}`),
    });
    expect(steps).toEqual([
      "copy /card/Assets/mrom/common/DMG/A.SAV -> /card/Saves/mrom/common/DMG/A.sav",
      "move Assets/mrom/common/DMG/A.GB -> /Assets/gb/common/A.gb",
      "move Assets/mrom/common/CGB/B.GBC -> /Assets/gbc/common/B.gbc",
    ]);
  });

  it("a failed move stops the rows after it", async () => {
    const moved: string[] = [];
    const rows = ["/DMG/A.GB", "/DMG/B.GB"].map((path) => describeDump(path, 1, { dumpedSave: false, pocketSave: false }));
    const failing = moveDumps(rows, "/card", {
      copy: async () => {},
      move: async (from) => {
        if (from.endsWith("A.GB")) throw new Error("busy");
        moved.push(from);
      },
    });
    await expect(failing).rejects.toThrow("busy");
    expect(moved).toEqual([]);
  });
});
