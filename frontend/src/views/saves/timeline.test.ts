import { describe, expect, it } from "vitest";
import type { SaveFileEntry } from "../../bridge/records";
import {
  barsFor,
  columnName,
  filterHistories,
  groupByPlatform,
  saveHistories,
  type BackupWithFiles,
  type SaveHistory,
} from "./timeline";

const zip = (seconds: number): SaveFileEntry => ({
  last_modified: seconds,
  crc32: seconds,
  filename: `tessary-save-backup__${seconds}.zip`,
});
const save = (filename: string, crc32: number): SaveFileEntry => ({ last_modified: 1, crc32, filename });

// Backups at 100, 200, 300...; each column lists the save's CRC there, or null when that backup lacks it.
function historyOf(crcs: (number | null)[]): { history: SaveHistory; columns: SaveFileEntry[] } {
  const backups: BackupWithFiles[] = crcs.map((crc, i) => ({
    zip: zip((i + 1) * 100),
    files: crc === null ? [] : [save("gb/game.sav", crc)],
  }));
  return { history: saveHistories(backups)[0], columns: backups.map((b) => b.zip) };
}

const shape = (bars: ReturnType<typeof barsFor>) => bars.map(({ crc32, start, end, label }) => [crc32, start, end, label]);

describe("the bars of one save", () => {
  it.each([
    ["one value in every backup", [7, 7, 7], 7, [[7, 0, 2, "current"]]],
    ["a backup without the save does not break the run", [7, null, 7], 7, [[7, 0, 2, "current"]]],
    ["a value that comes back is not drawn again", [1, 2, 1], 2, [[1, 0, 0, "older"], [2, 1, 1, "current"]]],
    ["bars after the current one are newer", [1, 2, 3], 2, [[1, 0, 0, "older"], [2, 1, 1, "current"], [3, 2, 2, "newer"]]],
    ["a save gone from the card has only older bars", [1, 2], undefined, [[1, 0, 0, "older"], [2, 1, 1, "older"]]],
    ["a card value no backup holds makes every bar older", [1, 1, 2], 9, [[1, 0, 1, "older"], [2, 2, 2, "older"]]],
  ] as const)("%s", (_, crcs, current, expected) => {
    const { history, columns } = historyOf([...crcs]);
    expect(shape(barsFor(history, columns, current))).toEqual(expected);
  });

  it("restores a value from the first backup that holds it", () => {
    const { history, columns } = historyOf([1, 2, 2]);
    const [, second] = barsFor(history, columns, 1);
    expect(second.zip.filename).toBe("tessary-save-backup__200.zip");
  });

  it("names each column after its backup's time in hexadecimal", () => {
    expect(columnName(zip(1700000000))).toBe("c6553f100");
  });
});

describe("the saves of a timeline", () => {
  const backups: BackupWithFiles[] = [
    { zip: zip(100), files: [save("gba/Zelda.sav", 1), save("gb/Tetris.sav", 5), save("gb/readme.txt", 3)] },
    { zip: zip(200), files: [save("gba/Zelda.sav", 2), save("/gb/Tetris.sav", 5), save("gb\\Kirby.sav", 8)] },
  ];

  it("keeps only saves by their card path, in the order they first occur, oldest version first", () => {
    const histories = saveHistories(backups);
    expect(histories.map((h) => h.path)).toEqual(["gba/Zelda.sav", "gb/Tetris.sav", "gb/Kirby.sav"]);
    expect(histories[0].versions.map((v) => [v.zip.last_modified, v.crc32])).toEqual([
      [100, 1],
      [200, 2],
    ]);
  });

  it.each([
    ["hiding unchanged saves", true, "", ["gba/Zelda.sav"]],
    ["showing every save", false, "", ["gba/Zelda.sav", "gb/Tetris.sav", "gb/Kirby.sav"]],
    ["searching without regard to case", false, "TETR", ["gb/Tetris.sav"]],
    ["searching a plain substring, not fuzzy", false, "ters", []],
  ])("filters by %s", (_, hide, search, expected) => {
    expect(filterHistories(saveHistories(backups), hide, search).map((h) => h.path)).toEqual(expected);
  });

  it("groups by the first folder, splitting at either separator, in first-seen order", () => {
    const groups = groupByPlatform(saveHistories(backups));
    expect(groups.map((g) => [g.platform, g.saves.map((s) => s.path)])).toEqual([
      ["gba", ["gba/Zelda.sav"]],
      ["gb", ["gb/Tetris.sav", "gb/Kirby.sav"]],
    ]);
  });
});
