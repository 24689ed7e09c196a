import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeNative } from "../../testing/fakeNative";
import { mromDumpedROMSListSelector } from "./MromDialog";

// GAME.GBC is listed, then moved away before it is read, as a move under way does.
function card(gameStillThere: boolean) {
  installFakeNative((cmd, args) => {
    const { path, filePath } = args as { path?: string; filePath?: string };
    if (cmd === "walkdir_list_files") return { ok: ["/CGB/GAME.GBC", "/DMG/OTHER.GB"] };
    if (cmd === "get_file_metadata") {
      return filePath?.endsWith("GAME.GBC") ? { err: "No such file or directory (os error 2)" } : { ok: { timestamp_secs: 1, crc32: 0x89a93f8 } };
    }
    if (cmd === "file_exists") return { ok: path?.endsWith("GAME.GBC") ? gameStillThere : false };
    return { ok: null };
  });
}

describe("the cartridge dumps on the card", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("leave out a dump gone between the listing and its reading", async () => {
    card(false);
    const dumps = await createStore().get(mromDumpedROMSListSelector);
    expect(dumps.map((dump) => dump.name)).toEqual(["OTHER.GB"]);
  });

  it("fail with the reading's error for a dump that is still there", async () => {
    card(true);
    await expect(createStore().get(mromDumpedROMSListSelector)).rejects.toThrow("No such file or directory");
  });
});
