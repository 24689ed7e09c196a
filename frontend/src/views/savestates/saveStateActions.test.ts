import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../i18n";
import { installFakeNative } from "../../testing/fakeNative";
import { deleteSaveStates, exportCameraPhotos } from "./saveStateActions";

vi.mock("../../bridge/deviceImages", async (original) => ({
  ...(await original<typeof import("../../bridge/deviceImages")>()),
  // The page's canvas is not here.
  rgbaToDataUrl: () => "data:image/png;base64,iVBO",
}));

describe("deleting save states", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("asks with the plural text and deletes only the .sta files on OK", async () => {
    const question = createI18n("en").t("save_states:confirm_delete", { count: 3 });
    expect(question).toBe("Are you sure you want to delete 3 save states?");
    const native = installFakeNative((cmd) => ({ ok: cmd === "plugin:dialog|message" ? "Ok" : true }));
    expect(await deleteSaveStates(["a/1.sta", "a/2.sta", "3.sta"], question)).toBe(true);
    expect(native.invocations()[1]).toEqual({
      cmd: "delete_files",
      args: { paths: ["Memories/Save States/a/1.sta", "Memories/Save States/a/2.sta", "Memories/Save States/3.sta"] },
    });
  });

  it("deletes nothing on Cancel", async () => {
    const native = installFakeNative(() => ({ ok: "Cancel" }));
    expect(await deleteSaveStates(["a/1.sta"], "?")).toBe(false);
    expect(native.invocations().map(({ cmd }) => cmd)).toEqual(["plugin:dialog|message"]);
  });
});

describe("exporting camera photos", () => {
  afterEach(() => {
    delete window.webkit;
  });

  const answer = (folder: string | null) => (cmd: string) => {
    if (cmd === "plugin:dialog|open") return { ok: folder };
    if (cmd === "read_binary_file") return { ok: new Uint8Array(128 * 1024) };
    return { ok: true };
  };

  it("writes all 30 photos, even of a cartridge holding fewer, then opens the folder", async () => {
    const native = installFakeNative(answer("/home/me/Photos"));
    expect(await exportCameraPhotos("Native/Camera.sta", null, [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]])).toBe(30);
    const calls = native.invocations();
    expect(calls[1]).toEqual({ cmd: "read_binary_file", args: { path: "Memories/Save States/Native/Camera.sav" } });
    const writes = calls.filter(({ cmd }) => cmd === "save_file").map(({ args }) => (args as { path: string }).path);
    expect(writes).toEqual(Array.from({ length: 30 }, (_, index) => `/home/me/Photos/GB_CAMERA_${index}.png`));
    expect(calls.at(-1)).toEqual({ cmd: "plugin:opener|open_path", args: { path: "/home/me/Photos" } });
  });

  it("keeps a single photo's own index, and writes nothing when no folder is picked", async () => {
    const chosen = installFakeNative(answer("/p"));
    await exportCameraPhotos("x.sta", 7, [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]]);
    expect(chosen.invocations().filter(({ cmd }) => cmd === "save_file").map(({ args }) => (args as { path: string }).path)).toEqual(["/p/GB_CAMERA_7.png"]);
    const cancelled = installFakeNative(answer(null));
    expect(await exportCameraPhotos("x.sta", null, [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]])).toBe(0);
    expect(cancelled.invocations().map(({ cmd }) => cmd)).toEqual(["plugin:dialog|open"]);
  });
});
