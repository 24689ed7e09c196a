import { afterEach, describe, expect, it } from "vitest";
import { installFakeNative } from "../../testing/fakeNative";
import { deleteScreenshots, exportScreenshots } from "./screenshotActions";

const png = (byte: number) => new Blob([new Uint8Array([0x89, 0x50, byte])], { type: "image/png" });

describe("exporting and deleting screenshots", () => {
  afterEach(() => {
    delete window.webkit;
  });

  const items = [
    { fileName: "20240101_120000.png", game: "Super Game.gbc", image: png(1) },
    { fileName: "20240102_120000.png", game: `${"A very long title ".repeat(4)}x`, image: png(2) },
    { fileName: "20240103_120000.png", game: "../../etc/passwd", image: png(3) },
  ];

  it("names each file after its game and writes them all into the picked folder", async () => {
    const native = installFakeNative((cmd) => ({ ok: cmd === "plugin:dialog|open" ? "/home/me/Pictures" : true }));
    expect(await exportScreenshots(async () => items)).toBe(3);
    const [dialog, ...writes] = native.invocations();
    expect(dialog).toEqual({ cmd: "plugin:dialog|open", args: { options: { title: "Save Screenshots", directory: true, multiple: false } } });
    expect(writes).toEqual([
      { cmd: "save_file", args: { path: "/home/me/Pictures/super_game_20240101_120000.png", buffer: new Uint8Array([0x89, 0x50, 1]) } },
      { cmd: "save_file", args: { path: `/home/me/Pictures/${"a_very_long_title_".repeat(4).slice(0, 60)}_20240102_120000.png`, buffer: new Uint8Array([0x89, 0x50, 2]) } },
      { cmd: "save_file", args: { path: "/home/me/Pictures/.._.._etc_passwd_20240103_120000.png", buffer: new Uint8Array([0x89, 0x50, 3]) } },
    ]);
  });

  it("writes nothing when the folder dialog is cancelled", async () => {
    const native = installFakeNative(() => ({ ok: null }));
    expect(await exportScreenshots(async () => items)).toBe(0);
    expect(native.invocations().map(({ cmd }) => cmd)).toEqual(["plugin:dialog|open"]);
  });

  it("deletes exactly the selected files", async () => {
    const native = installFakeNative(() => ({ ok: true }));
    await deleteScreenshots(["b.png", "a.png"]);
    expect(native.invocations()).toEqual([{ cmd: "delete_files", args: { paths: ["Memories/Screenshots/b.png", "Memories/Screenshots/a.png"] } }]);
  });
});
