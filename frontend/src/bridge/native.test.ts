import { afterEach, describe, expect, it } from "vitest";
import { decodeEnvelope, dispatchEvent, emit, invoke, listen, once, packBytes } from "./native";
import { installFakeNative } from "../testing/fakeNative";

describe("decodeEnvelope", () => {
  it("returns the value of a success, from text or from an object", () => {
    expect(decodeEnvelope('{"ok":[1,2]}')).toEqual([1, 2]);
    const bytes = Uint8Array.of(1);
    expect(decodeEnvelope({ ok: bytes })).toBe(bytes);
  });
  it("throws the error text of a rejection", () => {
    expect(() => decodeEnvelope('{"err":"Command x not found"}')).toThrow("Command x not found");
  });
});

describe("packBytes", () => {
  it("leaves ranges of one block where byte arrays stood, and nothing else changes", () => {
    const a = Uint8Array.of(1);
    const b = new Uint8Array(2).buffer;
    const packed = packBytes({ n: 1, s: "x", list: [a, { deep: b }], none: null });
    expect(packed.args).toEqual({ n: 1, s: "x", list: [{ $bytes: [0, 1] }, { deep: { $bytes: [1, 2] } }], none: null });
    expect(packed.buffers).toEqual([a, new Uint8Array(2)]);
  });
});

describe("events", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("delivers to listeners until they unlisten, and once only once", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("tick", (e) => seen.push(["l", e.payload]));
    await once("tick", (e) => seen.push(["o", e.payload]));
    dispatchEvent("tick", 1);
    dispatchEvent("tick", 2);
    unlisten();
    dispatchEvent("tick", 3);
    dispatchEvent("other", 4);
    expect(seen).toEqual([["l", 1], ["o", 1], ["l", 2]]);
  });

  it("emits to the native side and to this page's own listeners", async () => {
    const native = installFakeNative();
    const seen: unknown[] = [];
    const unlisten = await listen("pocket-connection", (e) => seen.push(e.payload));
    await emit("pocket-connection", { connected: false });
    unlisten();
    expect(native.emitted()).toEqual([{ event: "pocket-connection", payload: { connected: false } }]);
    expect(seen).toEqual([{ connected: false }]);
  });

  it("rejects when there is no native side", async () => {
    await expect(invoke("list_files", { path: "" })).rejects.toThrow("The native bridge is not available");
  });
});
