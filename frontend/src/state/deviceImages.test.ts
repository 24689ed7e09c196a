import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "jotai";
import { CoreAuthorImageSelectorFamily, ImageFileSelectorFamily } from "./deviceImages";
import { fsWatchTick } from "./ticks";
import { installFakeNative, type FakeNative } from "../testing/fakeNative";

// The page's canvas, reduced to what the decode uses: each PNG names the
// grey level of its first pixel and its size.
function fakeCanvas() {
  const drawn: { width: number; height: number; first: number }[] = [];
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return {
      putImageData: (image: ImageData) => drawn.push({ width: image.width, height: image.height, first: image.data[0] }),
    } as unknown as RenderingContext;
  });
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(() => {
    const last = drawn.at(-1)!;
    return `data:image/png;${last.width}x${last.height};${last.first}`;
  });
  return drawn;
}

describe("device image readers", () => {
  let native: FakeNative;
  let files: Map<string, Uint8Array>;
  let store: ReturnType<typeof createStore>;
  let release: (() => void) | null;

  beforeEach(() => {
    files = new Map();
    release = null;
    native = installFakeNative(async (cmd, args) => {
      const { path } = args as { path: string };
      if (cmd === "file_exists") return { ok: files.has(path) };
      if (cmd === "read_binary_file") {
        if (release === null) return { ok: files.get(path)! };
        await new Promise<void>((resolve) => (release = resolve));
        return { ok: files.get(path)! };
      }
      return { err: `unexpected ${cmd}` };
    });
    store = createStore();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    delete window.webkit;
  });

  it("gives a white icon at once when a core has no icon.bin", async () => {
    const drawn = fakeCanvas();
    expect(await store.get(CoreAuthorImageSelectorFamily("a.b"))).toBe("data:image/png;36x36;255");
    expect(drawn).toHaveLength(1);
    expect(native.invocations().map((i) => i.cmd)).toEqual(["file_exists"]);
  });

  it("decodes a present file darkness-first, when the page is idle", async () => {
    const drawn = fakeCanvas();
    const idle: { run: () => void; timeout?: number }[] = [];
    vi.stubGlobal("requestIdleCallback", (run: () => void, options: { timeout: number }) => idle.push({ run, timeout: options.timeout }));
    vi.stubGlobal("cancelIdleCallback", () => undefined);
    files.set("Platforms/_images/gb.bin", Uint8Array.of(55, 0, 0, 0));
    const image = Promise.resolve(store.get(ImageFileSelectorFamily({ path: "Platforms/_images/gb.bin", width: 1, height: 2 })));
    await vi.waitFor(() => expect(idle).toHaveLength(1));
    expect(idle[0].timeout).toBe(1000);
    expect(drawn).toHaveLength(0);
    idle[0].run();
    expect(await image).toBe("data:image/png;1x2;200");
  });

  it("keys image reads by value", () => {
    expect(ImageFileSelectorFamily({ path: "a.bin", width: 2, height: 3 })).toBe(
      ImageFileSelectorFamily({ height: 3, width: 2, path: "a.bin" }),
    );
  });

  it("drops a decode that is no longer wanted once the file is read", async () => {
    const drawn = fakeCanvas();
    files.set("Cores/a.b/icon.bin", new Uint8Array(2592));
    release = () => undefined;
    const icon = CoreAuthorImageSelectorFamily("a.b");
    const unsubscribe = store.sub(icon, () => undefined);
    await vi.waitFor(() => expect(native.invocations().map((i) => i.cmd)).toContain("read_binary_file"));
    const firstRead = release;
    store.set(fsWatchTick("Cores/a.b/icon.bin"), (t) => t + 1);
    firstRead();
    await vi.waitFor(() => expect(native.invocations().filter((i) => i.cmd === "read_binary_file")).toHaveLength(2));
    release!();
    expect(await store.get(icon)).toBe("data:image/png;36x36;255");
    expect(drawn).toHaveLength(1);
    unsubscribe();
  });
});
