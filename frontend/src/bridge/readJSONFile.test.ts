import { afterEach, describe, expect, it } from "vitest";
import { JsonFileError, readJSONFile } from "./readJSONFile";
import { describeJsonError } from "./jsonText";
import { installFakeNative } from "../testing/fakeNative";

describe("describeJsonError", () => {
  it.each([
    ["", "EOF while parsing a value at line 1 column 0"],
    ['{"version":"7.2.1",', "EOF while parsing a value at line 1 column 19"],
    ['{"name":"a"', "EOF while parsing an object at line 1 column 11"],
    ['{"name":"a"} x', "trailing characters at line 1 column 14"],
    ['{"name":"a","other":[1,', "EOF while parsing a value at line 1 column 23"],
    ["[1,]", "trailing comma at line 1 column 4"],
    ['{"a" 1}', "expected `:` at line 1 column 6"],
    ["{'a':1}", "key must be a string at line 1 column 2"],
    ["[1 2]", "expected `,` or `]` at line 1 column 4"],
    ['{\n  "colour": "black",\n  "saves": [}\n', "expected value at line 3 column 13"],
    ["[01]", "invalid number at line 1 column 3"],
    ["[tru]", "expected ident at line 1 column 5"],
    ['["a\\x"]', "invalid escape at line 1 column 5"],
    ['"open', "EOF while parsing a string at line 1 column 5"],
  ])("%j: %s", (text, message) => {
    expect(() => JSON.parse(text)).toThrow();
    expect(describeJsonError(text)).toBe(message);
  });
});

describe("readJSONFile", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("parses the card file's text", async () => {
    const native = installFakeNative(() => ({ ok: '{"core":{"metadata":{"version":"1.0"}}}' }));
    expect(await readJSONFile("Cores/a.b/core.json")).toEqual({ core: { metadata: { version: "1.0" } } });
    expect(native.invocations()).toEqual([{ cmd: "read_text_file", args: { path: "Cores/a.b/core.json" } }]);
  });

  it("raises the repairable error for a file cut off in the middle", async () => {
    installFakeNative(() => ({ ok: '{"version":"7.2.1","colour":"bl' }));
    const error = await readJSONFile("tessary.json").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(JsonFileError);
    expect((error as Error).message).toBe(
      "Failed to parse JSON file tessary.json: EOF while parsing a string at line 1 column 31",
    );
    expect((error as Error).cause).toEqual({ repairable: true, type: "json_error", path: "tessary.json" });
  });

  it("passes a failed read on with the native text", async () => {
    installFakeNative(() => ({ err: 'no file found: "/card/x.json"' }));
    await expect(readJSONFile("x.json")).rejects.toBe('no file found: "/card/x.json"');
  });
});
