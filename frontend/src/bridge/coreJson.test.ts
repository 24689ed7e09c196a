import { afterEach, describe, expect, it } from "vitest";
import { coreJsonOf, readCoreJson } from "./coreJson";
import { installFakeNative } from "../testing/fakeNative";

const PATH = "Cores/a.b/core.json";
const repairable = { repairable: true, type: "json_error", path: PATH };
const metadata = (fields: Record<string, unknown>) => ({ core: { metadata: { platform_ids: ["gb"], ...fields } } });

describe("a core.json as the views read it", () => {
  it("passes a file of its shape through, other keys included", () => {
    const file = { core: { magic: "APF_VER_1", metadata: { platform_ids: ["gb", "gbc"], shortname: "B", version: "1.0" }, framework: {} } };
    expect(coreJsonOf(file, PATH)).toBe(file);
  });

  it.each([
    ["no root record", [], `${PATH} holds no \`core.metadata\` record`],
    ["no core", {}, `${PATH} holds no \`core.metadata\` record`],
    ["metadata that is text", { core: { metadata: "x" } }, `${PATH} holds no \`core.metadata\` record`],
    ["no platform ids", { core: { metadata: { version: "1" } } }, `${PATH}: \`core.metadata.platform_ids\` is not a list of platform ids`],
    ["an empty list of platform ids", metadata({ platform_ids: [] }), `${PATH}: \`core.metadata.platform_ids\` is not a list of platform ids`],
    ["a platform id that is no text", metadata({ platform_ids: ["gb", 3] }), `${PATH}: \`core.metadata.platform_ids\` is not a list of platform ids`],
    ["a version that is a number", metadata({ version: 2 }), `${PATH}: \`core.metadata.version\` is not text`],
    ["an author that is a record", metadata({ author: { name: "a" } }), `${PATH}: \`core.metadata.author\` is not text`],
  ])("refuses %s with the place where it breaks, and offers the repair", (_, file, message) => {
    let thrown: unknown;
    try {
      coreJsonOf(file, PATH);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(Error);
    expect((thrown as Error).message).toBe(message);
    expect((thrown as Error).cause).toEqual(repairable);
  });
});

describe("reading a core's core.json", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("keeps the native text of a missing file and offers the repair, the file being in every release", async () => {
    installFakeNative((cmd) => (cmd === "file_exists" ? { ok: false } : { err: `no file found: "/card/${PATH}"` }));
    const error = await readCoreJson(PATH).catch((e: unknown) => e);
    expect((error as Error).message).toBe(`no file found: "/card/${PATH}"`);
    expect((error as Error).cause).toEqual(repairable);
  });

  it("passes another failed read of a present file on as it came", async () => {
    installFakeNative((cmd) => (cmd === "file_exists" ? { ok: true } : { err: "Permission denied (os error 13)" }));
    await expect(readCoreJson(PATH)).rejects.toBe("Permission denied (os error 13)");
  });

  it("checks the shape of a file that parses", async () => {
    installFakeNative(() => ({ ok: '{"core": {"metadata": {"platform_ids": "gb"}}}' }));
    await expect(readCoreJson(PATH)).rejects.toThrow(`${PATH}: \`core.metadata.platform_ids\` is not a list of platform ids`);
  });
});
