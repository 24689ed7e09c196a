import { render } from "@testing-library/react";
import { createStore } from "jotai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../../testing/fakeNative";
import { shellOpen } from "../../bridge/services";
import {
  downloadedFirmwareSelector,
  firmwareFileName,
  firmwareVersionFromByte,
  updateAvailableSelector,
} from "./firmwareSelectors";
import { ReleaseNotesBody } from "./ReleaseNotes";

vi.mock("../../bridge/services", async (original) => ({
  ...(await original<typeof import("../../bridge/services")>()),
  shellOpen: vi.fn(async () => undefined),
}));

describe("the device's firmware version", () => {
  it.each([
    [0x22, "2.2"],
    [0x10, "1.0"],
    [0xb3, "1.1-beta-3"],
    [0xb1, "1.1-beta-1"],
  ])("the runtime byte %i is %s", (byte, version) => {
    expect(firmwareVersionFromByte(byte)).toBe(version);
  });
});

describe("the firmware file's name", () => {
  it.each([
    ["https://site.test/fw/pocket_firmware_2_2.bin", "pocket_firmware_2_2.bin"],
    [null, "unknown"],
    ["https://site.test/fw/", "unknown"],
  ])("%s gives %s", (url, name) => {
    expect(firmwareFileName(url)).toBe(name);
  });
});

describe("what the card and the site say together", () => {
  function card(files: string[], byte = 0x22) {
    installFakeNative((cmd) => {
      if (cmd === "list_files") return { ok: files };
      if (cmd === "read_text_file") return { ok: JSON.stringify({ firmware: { runtime: { byte, build_date: "20240101" } } }) };
      if (cmd === "get_firmware_versions_list")
        return {
          ok: [
            { version: "2.1", product: "pocket", publishedAt: "2024-01-01T00:00:00Z", url: "u" },
            { version: "2.2", product: "pocket", publishedAt: "2024-06-01T00:00:00Z", url: "u" },
          ],
        };
      return { err: `Command ${cmd} not found` };
    });
  }

  it("offers no update when the device runs the newest release, and names it otherwise", async () => {
    card([]);
    expect(await createStore().get(updateAvailableSelector)).toBeNull();
    card([], 0x21);
    expect(await createStore().get(updateAvailableSelector)).toBe("2.2");
  });

  it("takes the first .bin file at the root as the waiting firmware", async () => {
    card(["tessary.json", "notes.txt", "pocket_firmware_2_2.bin", "other.bin"]);
    expect(await createStore().get(downloadedFirmwareSelector)).toBe("pocket_firmware_2_2.bin");
    card(["tessary.json", "firmware.bin.txt"]);
    expect(await createStore().get(downloadedFirmwareSelector)).toBeNull();
  });
});

describe("release notes from the site", () => {
  // The test DOM reports each frame it refuses to load.
  beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => {
    vi.mocked(shellOpen).mockClear();
    vi.restoreAllMocks();
  });

  const HOSTILE = `
    <h3>What's new</h3>
    <script>window.pwned = 1</script>
    <p onclick="window.pwned = 2">Faster <strong>boot</strong>
      <img src="x" onerror="window.pwned = 3"><img src="https://site.test/a.png" alt="menu"></p>
    <a href="javascript:window.pwned = 4">Click</a>
    <a href="https://site.test/docs" target="_self" style="color: red">Docs</a>
    <iframe src="https://evil.test/frame"></iframe>
    <form action="https://evil.test"><input name="x"></form>
    <ul><li>One</li><li>Two</li></ul>`;

  it("keep their text and structure, and nothing that runs or frames", () => {
    const { container } = render(<ReleaseNotesBody html={HOSTILE} />);
    const html = container.innerHTML;
    expect(container.querySelector("h3")?.textContent).toBe("What's new");
    expect(container.querySelector("strong")?.textContent).toBe("boot");
    expect([...container.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["One", "Two"]);
    for (const absent of ["<script", "<iframe", "<form", "<input", "<a ", "onerror", "onclick", "javascript:", "style=", "evil.test"]) {
      expect(html).not.toContain(absent);
    }
    expect((window as { pwned?: number }).pwned).toBeUndefined();
    // Only the remote picture remains; the broken one is dropped.
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["https://site.test/a.png"]);
    expect(container.textContent).toContain("Click");
  });

  it("open their links in the system's browser", () => {
    const { container } = render(<ReleaseNotesBody html={HOSTILE} />);
    const links = [...container.querySelectorAll<HTMLElement>(".link")];
    expect(links.map((link) => link.textContent)).toEqual(["Docs"]);
    links[0].click();
    expect(shellOpen).toHaveBeenCalledWith("https://site.test/docs");
  });
});
