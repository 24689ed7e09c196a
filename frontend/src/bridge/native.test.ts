import { afterEach, describe, expect, it } from "vitest";
import { decodeEnvelope, dispatchEvent, emit, installBridge, invoke, listen, once, packBytes, postMessage } from "./native";
import { NATIVE_EVENT, REQUEST_EVENT, startRelay } from "./relay";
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

describe("the relay of the bridge's world", () => {
  // A window of its own stands for the shared DOM; the relay holds the only handler.
  function relayed(handler: (message: unknown) => Promise<unknown>) {
    const target = new EventTarget() as unknown as Window & { __tessaryDispatch?: (e: string, p: unknown) => void };
    const stop = startRelay(() => ({ postMessage: handler }), target);
    return { target, stop };
  }

  it("takes a request, answers it by its id, and marks it taken", async () => {
    const { target, stop } = relayed(async (message) => JSON.stringify({ ok: message }));
    const replies: unknown[] = [];
    target.addEventListener("tessary:reply", (e) => replies.push((e as CustomEvent).detail));
    const request = new CustomEvent(REQUEST_EVENT, { detail: { id: 7, message: { kind: "invoke" } }, cancelable: true });
    expect(target.dispatchEvent(request)).toBe(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(replies).toEqual([{ id: 7, reply: '{"ok":{"kind":"invoke"}}' }]);
    stop();
  });

  it("passes a failed post on as its error and ignores what is no request", async () => {
    const { target, stop } = relayed(async () => {
      throw new Error("gone");
    });
    const replies: unknown[] = [];
    target.addEventListener("tessary:reply", (e) => replies.push((e as CustomEvent).detail));
    expect(target.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail: { message: 1 }, cancelable: true }))).toBe(true);
    expect(target.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail: null, cancelable: true }))).toBe(true);
    target.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail: { id: 1, message: {} }, cancelable: true }));
    await new Promise((r) => setTimeout(r, 0));
    expect(replies).toEqual([{ id: 1, error: "Error: gone" }]);
    stop();
  });

  it("hands native events to the page's listeners", async () => {
    const { target, stop } = relayed(async () => null);
    const seen: unknown[] = [];
    target.addEventListener(NATIVE_EVENT, (e) => seen.push((e as CustomEvent).detail));
    target.__tessaryDispatch!("pocket-fs-pause", true);
    expect(seen).toEqual([{ event: "pocket-fs-pause", payload: true }]);
    stop();
    expect(target.__tessaryDispatch).toBeUndefined();
  });

  it("reaches the page's own listeners through the window", async () => {
    installFakeNative();
    installBridge();
    const seen: unknown[] = [];
    const unlisten = await listen("install-zip-event", (e) => seen.push(e.payload));
    (window as unknown as { __tessaryDispatch: (e: string, p: unknown) => void }).__tessaryDispatch("install-zip-event", { a: 1 });
    unlisten();
    expect(seen).toEqual([{ a: 1 }]);
    expect(JSON.parse((await postMessage({ kind: "invoke", cmd: "x", args: {} })) as string)).toEqual({ ok: null });
    delete window.webkit;
  });
});
