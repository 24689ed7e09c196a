import { afterEach, describe, expect, it } from "vitest";
import * as commands from "./commands";
import { installFakeNative } from "../testing/fakeNative";

const bytes = Uint8Array.of(0, 127, 255);
const file = { name: "a.rom", path: "Assets/a/a.rom", required: true, status: { type: "NotFound" }, md5: null } as const;
const options = { retain_platform_files: true, include_alternate_files: false, fast_downloads: false };

// [wrapper call, command, arguments sent, native reply, what the wrapper gives]
type Case = [() => Promise<unknown>, string, unknown, unknown, unknown];
const cases: Case[] = [
  [() => commands.openPocket(), "open_pocket", {}, "/card", "/card"],
  [() => commands.openPocketFolder("/card"), "open_pocket_folder", { pocketPath: "/card" }, null, null],
  [() => commands.listFiles("Saves"), "list_files", { path: "Saves" }, ["a"], ["a"]],
  [() => commands.listFolders("Cores"), "list_folders", { path: "Cores" }, ["x.y"], ["x.y"]],
  [() => commands.readTextFile("a.json"), "read_text_file", { path: "a.json" }, "{}", "{}"],
  [() => commands.readBinaryFile("a.bin"), "read_binary_file", { path: "a.bin" }, bytes, bytes],
  [() => commands.readBinaryFile("a.bin"), "read_binary_file", { path: "a.bin" }, [1, 2], Uint8Array.of(1, 2)],
  [
    () => commands.walkdirListFiles("Saves", [".sav"]),
    "walkdir_list_files",
    { path: "Saves", extensions: [".sav"], offPocket: false },
    ["/b.sav", "/A.sav", "/a.sav"],
    ["/a.sav", "/A.sav", "/b.sav"],
  ],
  [
    () => commands.walkdirListFiles("/abs", [], true),
    "walkdir_list_files",
    { path: "/abs", extensions: [], offPocket: true },
    [],
    [],
  ],
  [() => commands.saveFile("/card/x", bytes), "save_file", { path: "/card/x", buffer: bytes }, true, true],
  [() => commands.fileExists("x"), "file_exists", { path: "x" }, false, false],
  [() => commands.uninstallCore("a.b"), "uninstall_core", { coreName: "a.b" }, true, true],
  [
    () => commands.backupSaves(["gb/x.sav"], "/backups", 6),
    "backup_saves",
    { savePaths: ["gb/x.sav"], zipPath: "/backups", maxCount: 6 },
    true,
    true,
  ],
  [
    () => commands.listBackupSaves("/backups"),
    "list_backup_saves",
    { backupPath: "/backups" },
    {
      files: [
        { last_modified: 30, crc32: 1, filename: "c" },
        { last_modified: 10, crc32: 2, filename: "a" },
        { last_modified: 20, crc32: 3, filename: "b" },
      ],
      exists: true,
    },
    {
      files: [
        { last_modified: 10, crc32: 2, filename: "a" },
        { last_modified: 20, crc32: 3, filename: "b" },
        { last_modified: 30, crc32: 1, filename: "c" },
      ],
      exists: true,
    },
  ],
  [() => commands.listSavesInZip("/b/z.zip"), "list_saves_in_zip", { zipPath: "/b/z.zip" }, [], []],
  [() => commands.listSavesOnPocket(), "list_saves_on_pocket", {}, [], []],
  [
    () => commands.restoreSave("/b/z.zip", "gb/x.sav"),
    "restore_save",
    { zipPath: "/b/z.zip", filePath: "gb/x.sav" },
    null,
    null,
  ],
  [() => commands.createFolderIfMissing("/card/a"), "create_folder_if_missing", { path: "/card/a" }, true, true],
  [() => commands.deleteFiles(["a", "b"]), "delete_files", { paths: ["a", "b"] }, true, true],
  [
    () => commands.copyFiles([{ origin: "/o", destination: "/d" }]),
    "copy_files",
    { copies: [["/o", "/d"]] },
    true,
    true,
  ],
  [() => commands.findCleanableFiles("Assets"), "find_cleanable_files", { path: "Assets" }, ["/c/._x"], ["/c/._x"]],
  [() => commands.listInstancePackageableCores(), "list_instance_packageable_cores", {}, ["a.b"], ["a.b"]],
  [() => commands.runPackagerForCore("a.b"), "run_packager_for_core", { coreName: "a.b" }, null, null],
  [() => commands.getNewsFeed(), "get_news_feed", {}, [], []],
  [
    () => commands.beginMisterSyncSession("mister", "root", "pw"),
    "begin_mister_sync_session",
    { host: "mister", user: "root", password: "pw" },
    true,
    true,
  ],
  [
    () => commands.getFileMetadata("Saves/x.sav"),
    "get_file_metadata",
    { filePath: "Saves/x.sav" },
    { timestamp_secs: 1700000000, crc32: 42 },
    { timestamp: 1700000000000, crc32: 42 },
  ],
  [
    () => commands.findMtimeForFiles(["/a", "/b", "/c"]),
    "find_mtime_for_files",
    { fullFilePaths: ["/a", "/b", "/c"] },
    [17, null, 0],
    [
      { path: "/a", mtime: 17000 },
      { path: "/b", mtime: null },
      { path: "/c", mtime: null },
    ],
  ],
  [
    () => commands.getFirmwareVersionsList(),
    "get_firmware_versions_list",
    {},
    [
      { version: "1.1", product: "p", publishedAt: "2023-01-02T00:00:00Z", url: "u1" },
      { version: "2.0", product: "p", publishedAt: "2024-05-06T00:00:00Z", url: "u2" },
    ],
    [
      { version: "2.0", product: "p", publishedAt: new Date("2024-05-06T00:00:00Z"), url: "u2" },
      { version: "1.1", product: "p", publishedAt: new Date("2023-01-02T00:00:00Z"), url: "u1" },
    ],
  ],
  [() => commands.getFirmwareReleaseNotes("2.0"), "get_firmware_release_notes", { version: "2.0" }, {}, {}],
  [
    () => commands.downloadFirmware("https://x/f.bin", "f.bin", "abc"),
    "download_firmware",
    { url: "https://x/f.bin", fileName: "f.bin", md5: "abc" },
    false,
    false,
  ],
  [() => commands.clearFileCache(), "clear_file_cache", {}, null, null],
  [() => commands.checkRootFiles(["rom"]), "check_root_files", { extensions: ["rom"] }, [], []],
  [
    () => commands.findRequiredFiles("a.b", false, ""),
    "find_required_files",
    { coreId: "a.b", includeAlts: false, archiveUrl: "" },
    [file],
    [file],
  ],
  [
    () => commands.installArchiveFiles([file], "https://archive/x", true, "install_archive_files"),
    "install_archive_files",
    { files: [file], archiveUrl: "https://archive/x", turbo: true, jobId: "install_archive_files" },
    null,
    null,
  ],
  [
    () => commands.saveMultipleFiles(["a", "b"], [bytes, Uint8Array.of(9)]),
    "save_multiple_files",
    { paths: ["a", "b"], data: [bytes, Uint8Array.of(9)] },
    true,
    true,
  ],
  [() => commands.getActiveJobs(), "get_active_jobs", {}, [{ id: "j", status: "Running" }], [{ id: "j", status: "Running" }]],
  [() => commands.stopJob("j"), "stop_job", { jobId: "j" }, null, null],
  [() => commands.downconvertAllPalFiles(), "downconvert_all_pal_files", {}, null, null],
  [
    () => commands.downconvertSinglePalFile("Assets/gb/common/Palettes/x.pal"),
    "downconvert_single_pal_file",
    { palFilePath: "Assets/gb/common/Palettes/x.pal" },
    null,
    null,
  ],
  [
    () => commands.moveGame("/Assets/gb/common/a.gb", "\\\\Assets/gb/common/b/a.gb"),
    "move_game",
    { sourcePath: "Assets/gb/common/a.gb", destPath: "Assets/gb/common/b/a.gb" },
    null,
    undefined,
  ],
  [() => commands.getFolderSize("/card/Assets/gb"), "get_folder_size", { folder: "/card/Assets/gb" }, 1234, 1234],
  [
    () => commands.listAndInstallPlugins(["https://h/o/r"], null),
    "list_and_install_plugins",
    { pluginUrls: ["https://h/o/r"], githubToken: null },
    [],
    [],
  ],
  [() => commands.runPlugin("p"), "run_plugin", { pluginId: "p" }, null, null],
  [() => commands.uninstallPlugin("p"), "uninstall_plugin", { pluginId: "p" }, null, null],
  [() => commands.killPlugin("p"), "kill_plugin", { pluginId: "p" }, null, null],
  [() => commands.allPlatformData(), "all_platform_data", {}, { active: {}, archived: {} }, { active: {}, archived: {} }],
  [
    () => commands.archiveUnarchivePlatforms(["gb"], ["nes"]),
    "archive_unarchive_platforms",
    { archive: ["gb"], unarchive: ["nes"] },
    null,
    null,
  ],
  [
    () => commands.allPlatformImages(),
    "all_platform_images",
    {},
    { gb: bytes, nes: [4, 5] },
    { gb: bytes, nes: Uint8Array.of(4, 5) },
  ],
  [
    () => commands.installAndUpdateCores({ installList: ["a.b"], updateList: [], options }),
    "install_and_update_cores",
    { installList: ["a.b"], updateList: [], options },
    null,
    undefined,
  ],
  [() => commands.getAllUpdatersFiles(), "get_all_updaters_files", {}, { "a.b": { plugins: [] } }, { "a.b": { plugins: [] } }],
];

describe("command wrappers", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("cover every command the page invokes", () => {
    const covered = new Set(cases.map(([, cmd]) => cmd));
    expect(covered.size).toBe(48);
    expect(Object.keys(commands)).toHaveLength(48);
  });

  it.each(cases)("%# %s sends its keys and converts the reply", async (call, cmd, args, reply, result) => {
    const native = installFakeNative(() => ({ ok: reply }));
    expect(await call()).toEqual(result);
    expect(native.invocations()).toEqual([{ cmd, args }]);
  });

  it("posts a message's bytes as one block and leaves their ranges in the JSON", async () => {
    const native = installFakeNative(() => ({ ok: true }));
    await commands.saveMultipleFiles(["a", "b"], [bytes, Uint8Array.of(9)]);
    expect(native.posts).toBe(1);
    expect(native.messages[0]).toMatchObject({
      args: { paths: ["a", "b"], data: [{ $bytes: [0, 3] }, { $bytes: [3, 1] }] },
      bytesToken: "t0",
      fetchBytes: true,
    });
    await commands.fileExists("x");
    expect(native.posts).toBe(1);
    expect(native.messages[1]).not.toHaveProperty("bytesToken");
  });

  it("takes a reply's bytes from one fetched block as views into it", async () => {
    installFakeNative(() => ({ ok: { gb: Uint8Array.of(1, 2), nes: Uint8Array.of(3) } }));
    const images = await commands.allPlatformImages();
    expect(images).toEqual({ gb: Uint8Array.of(1, 2), nes: Uint8Array.of(3) });
    expect(images.gb.buffer).toBe(images.nes.buffer);
  });

  it.each([
    [() => commands.deleteFiles(["a"]), "Some files could not be deleted"],
    [() => commands.copyFiles([{ origin: "/o", destination: "/d" }]), "Some files could not be copied"],
  ])("%# rejects a false reply", async (call, message) => {
    installFakeNative(() => ({ ok: false }));
    await expect(call()).rejects.toThrow(message);
  });

  it("passes the native error text on unchanged", async () => {
    installFakeNative(() => ({ err: "No file found: /card/x" }));
    await expect(commands.readBinaryFile("x")).rejects.toBe("No file found: /card/x");
  });
});
