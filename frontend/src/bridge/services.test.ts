import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchOutside, httpGet, OUTSIDE_READ_TIMEOUT_MS, outsideFetch } from "./services";
import { fakeOutside, installFakeNative, type Answer } from "../testing/fakeNative";

const URL = "https://inventory.test/cores.json";

// The native fetch service: a body handed out in chunks, the last one empty and done.
function serveChunks(chunks: Uint8Array[], { hold = false } = {}) {
  let read = 0;
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  return async (cmd: string, args: unknown): Promise<Answer> => {
    const { rid } = args as { rid?: number };
    switch (cmd) {
      case "plugin:http|fetch":
        read = 0;
        return { ok: 7 };
      case "plugin:http|fetch_send":
        if (hold) {
          await held;
          return { err: "Request cancelled" };
        }
        return { ok: { status: 200, statusText: "OK", url: URL, headers: [["content-type", "application/json"]], rid } };
      case "plugin:http|fetch_read_body":
        return read < chunks.length ? { ok: { data: chunks[read++], done: false } } : { ok: { data: new Uint8Array(), done: true } };
      case "plugin:http|fetch_cancel":
        release();
        return { ok: null };
      default:
        return { err: `Command ${cmd} not found` };
    }
  };
}

describe("outside requests through the native side", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("joins the body's chunks in order and keeps the answer's head", async () => {
    const native = installFakeNative(serveChunks([Uint8Array.of(1, 2), Uint8Array.of(3)]));
    const response = await fetchOutside(URL, { headers: { Accept: "application/json" } });
    expect(response).toEqual({ status: 200, statusText: "OK", url: URL, headers: [["content-type", "application/json"]], body: Uint8Array.of(1, 2, 3) });
    expect(native.invocations()[0]).toEqual({
      cmd: "plugin:http|fetch",
      args: { clientConfig: { method: "GET", url: URL, headers: [["Accept", "application/json"]], data: null, connectTimeout: null } },
    });
    expect(await httpGet(URL)).toEqual({ status: 200, body: Uint8Array.of(1, 2, 3) });
  });

  it("cancels the request when its signal aborts", async () => {
    const native = installFakeNative(serveChunks([], { hold: true }));
    const abort = new AbortController();
    const response = fetchOutside(URL, { signal: abort.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    abort.abort();
    await expect(response).rejects.toThrow("Request cancelled");
    expect(native.invocations().map((call) => call.cmd)).toContain("plugin:http|fetch_cancel");
  });

  it("stops a read that has no whole answer within its time-out, and says so", async () => {
    vi.useFakeTimers();
    try {
      const native = installFakeNative(serveChunks([], { hold: true }));
      const response = fetchOutside(URL, { timeout: 5000 });
      const failed = expect(response).rejects.toThrow(`error sending request for url (${URL}): no whole answer within 5 s`);
      await vi.advanceTimersByTimeAsync(4999);
      expect(native.invocations().map((call) => call.cmd)).not.toContain("plugin:http|fetch_cancel");
      await vi.advanceTimersByTimeAsync(1);
      await failed;
      expect(native.invocations().map((call) => call.cmd)).toContain("plugin:http|fetch_cancel");
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives every read a time-out of its own unless one is given", async () => {
    vi.useFakeTimers();
    try {
      installFakeNative(serveChunks([], { hold: true }));
      const response = fetchOutside(URL);
      const failed = expect(response).rejects.toThrow(`no whole answer within ${OUTSIDE_READ_TIMEOUT_MS / 1000} s`);
      await vi.advanceTimersByTimeAsync(OUTSIDE_READ_TIMEOUT_MS);
      await failed;
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a body with its head", 200, "[1]", "[1]", "application/json"],
    ["a refusal keeps its status", 404, "missing", "missing", "text/plain"],
    ["no body where the status has none", 204, "ignored", "", null],
  ])("answers as a standard Response: %s", async (_, status, body, text, type) => {
    const outside = fakeOutside(() => ({ status, body, headers: type ? [["Content-Type", type]] : [] }));
    installFakeNative(async (cmd, args) => (await outside.answer(cmd, args)) ?? { err: `Command ${cmd} not found` });
    const response = await outsideFetch(URL, { headers: { Accept: "application/json" } });
    expect([response.status, response.ok, response.headers.get("content-type"), await response.text()]).toEqual([status, status < 300, type, text]);
    expect(outside.requests).toEqual([{ url: URL, headers: { Accept: "application/json" } }]);
  });

  it("rejects with the service's error when the transfer fails", async () => {
    const outside = fakeOutside(() => {
      throw new Error("url not allowed on the configured scope: https://inventory.test/cores.json");
    });
    installFakeNative(async (cmd, args) => (await outside.answer(cmd, args)) ?? { err: `Command ${cmd} not found` });
    await expect(outsideFetch(URL)).rejects.toThrow("url not allowed on the configured scope");
  });
});
