import { describe, expect, it } from "vitest";
import type { DataSlotFile, DataSlotFileStatus } from "../../bridge/records";
import {
  archiveDownloads,
  archiveJobId,
  archiveState,
  cardFolder,
  destinationOfPicked,
  filesystemCopies,
  filesystemState,
  type FolderFile,
} from "./fetchItems";
import { metadataUrlOf, sortRequiredFiles, statusKey } from "./requiredFiles";

const file = (name: string, mtime: number | null): FolderFile => ({ name, path: "", mtime: mtime ?? 0, exists: mtime !== null });

describe("a folder item's files", () => {
  it.each([
    { name: "an empty origin has nothing", origin: [], card: [], status: "none", present: 0, total: 0 },
    {
      name: "a copy at least as new is there, an older one is not",
      origin: [file("/a.bin", 2000), file("/sub/b.bin", 2000)],
      card: [file("/a.bin", 2000), file("/sub/b.bin", 1000)],
      status: "partial",
      present: 1,
      total: 2,
    },
    {
      name: "names compare without empty components or separator kinds",
      origin: [file("/sub/b.bin", 1000)],
      card: [file("\\sub\\\\b.bin", 5000)],
      status: "complete",
      present: 1,
      total: 1,
    },
    { name: "a file without a time on the card is missing", origin: [file("/a.bin", 0)], card: [file("/a.bin", null)], status: "none", present: 0, total: 1 },
  ])("$name", ({ origin, card, status, present, total }) => {
    expect(filesystemState(origin, card)).toMatchObject({ status, present, total });
  });

  it("copies the missing files from the origin into the card folder", () => {
    const item = { type: "filesystem" as const, path: "/home/me/roms/", destination: "/Assets/gb" };
    expect(filesystemCopies(item, "Assets/gb", "/card", [file("/sub/b.bin", 1)])).toEqual([
      { origin: "/home/me/roms/sub/b.bin", destination: "/card/Assets/gb/sub/b.bin" },
    ]);
  });
});

describe("an archive item's files", () => {
  const archive = [
    { name: "bios/one.bin", crc32: "aa", mtime: "10", size: "3" },
    { name: "two.rom", crc32: "bb", mtime: "10", size: "4" },
    { name: "item_meta.xml", mtime: "10" },
  ];
  it.each([
    { name: "files without a checksum are not counted", extensions: [], card: [], status: "none", total: 2 },
    { name: "extensions limit the files", extensions: [".rom"], card: [], status: "none", total: 1 },
    {
      name: "a card file as new as the archive's counts, an older one does not",
      extensions: [],
      card: [file("/bios/one.bin", 10_000), file("/two.rom", 9_999)],
      status: "partial",
      total: 2,
    },
  ])("$name", ({ extensions, card, status, total }) => {
    expect(archiveState(archive, extensions, card)).toMatchObject({ status, total });
  });

  it("downloads the missing files with the archive's own checksum, time and size", () => {
    expect(archiveDownloads("Assets/gb", [archive[0]])).toEqual([
      {
        name: "bios/one.bin",
        path: "Assets/gb/bios/one.bin",
        required: true,
        status: { type: "MissingButOnArchive", url: "bios/one.bin", crc32: "aa", mtime: "10", size: "3" },
        md5: null,
      },
    ]);
  });

  it("has a job of its own per item", () => {
    expect(archiveJobId("gb-bios")).toBe("install_archive_files-Z2ItYmlvcw");
    expect(archiveJobId("é")).toBe("install_archive_files-w6k");
  });
});

describe("destinations", () => {
  it.each([
    ["/Assets/gb", "Assets/gb"],
    ["\\Assets\\gb\\", "Assets/gb"],
    ["", ""],
    ["/Assets/../../etc", null],
    ["C:\\Games", null],
  ])("%j is the card folder %j", (destination, folder) => {
    expect(cardFolder(destination)).toBe(folder);
  });

  it.each([
    ["/card/Assets/gb", "/Assets/gb"],
    ["/card", ""],
    ["/cardboard/x", null],
    ["/home/me", null],
  ])("the picked folder %j is kept as %j", (picked, kept) => {
    expect(destinationOfPicked(picked, "/card/")).toBe(kept);
  });
});

describe("required files", () => {
  const required = (name: string, status: DataSlotFileStatus): DataSlotFile => ({ name, path: `Assets/x/${name}`, required: true, status, md5: null });
  const onArchive = (size: string | null): DataSlotFileStatus => ({ type: "MissingButOnArchive", url: "u", crc32: "0", mtime: null, size });

  it("lists roots first, then the largest downloads, then what is not in the archive, then what is there", () => {
    const files = [
      required("e.bin", { type: "Exists" }),
      required("small.bin", onArchive("10")),
      required("n.bin", { type: "NotFound" }),
      required("big.bin", onArchive("900")),
      required("r.bin", { type: "FoundAtRoot", root: { type: "UnZipped", file_name: "r.bin", crc32: 1, md5: "" } }),
      required("a-nosize.bin", onArchive(null)),
      required("u.bin", { type: "NotChecked" }),
    ];
    expect(sortRequiredFiles(files).map((f) => f.name)).toEqual(["u.bin", "r.bin", "a-nosize.bin", "big.bin", "small.bin", "n.bin", "e.bin"]);
  });

  it.each([
    ["https://archive.example/download/bios", "https://archive.example/metadata/bios"],
    ["https://host/download/updater.x", "https://host/metadata/updater.x/updater.php"],
    [null, ""],
  ])("the metadata address of %j is %j", (url, metadata) => {
    expect(metadataUrlOf(url)).toBe(metadata);
  });

  it("names a status's text after its type", () => {
    expect(statusKey("NeedsUpdateFromArchive")).toBe("needs_update_from_archive");
  });
});
