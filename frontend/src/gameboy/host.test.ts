import { describe, expect, it } from "vitest";
import { NEW_PALETTE, type PaletteColours } from "../formats/palette";
import { createEmulatorHost, FRAME_MILLISECONDS, type HostEnvironment } from "./host";
import type { EmulatorReply } from "./protocol";
import { homebrewRom } from "./testing/homebrew";

// A clock and one timer slot that the test moves by hand.
function fakeEnvironment() {
  const replies: EmulatorReply[] = [];
  const drawn: ImageData[] = [];
  let now = 1000;
  let pending: { callback: () => void; at: number } | null = null;
  const environment: HostEnvironment = {
    post: (reply) => replies.push(reply),
    now: () => now,
    setTimer: (callback, milliseconds) => {
      pending = { callback, at: now + milliseconds };
      return 1;
    },
    clearTimer: () => {
      pending = null;
    },
    imageData: (data, width, height) => ({ data, width, height }) as ImageData,
  };
  const canvas = {
    getContext: () => ({ putImageData: (image: ImageData) => drawn.push(image) }),
  } as unknown as OffscreenCanvas;
  // Moves the clock forward, firing the timer whenever it falls due.
  const advance = (milliseconds: number) => {
    const end = now + milliseconds;
    while (pending && pending.at <= end) {
      now = Math.max(now, pending.at);
      const { callback } = pending;
      pending = null;
      callback();
    }
    now = end;
  };
  // The Worker was busy: the clock jumps, then the late timer fires once.
  const stall = (milliseconds: number) => {
    now += milliseconds;
    const late = pending;
    pending = null;
    late?.callback();
  };
  return { environment, replies, drawn, canvas, advance, stall, timerSet: () => pending !== null };
}

const frames = (replies: EmulatorReply[]) => replies.filter((reply) => reply.type === "frame");
const GREEN: PaletteColours = { ...NEW_PALETTE, background: [[0, 255, 0], [0, 200, 0], [0, 100, 0], [0, 50, 0]], off: [0, 255, 0] };

describe("the emulator host", () => {
  it("runs at the Game Boy's frame rate and sends each frame's pixels when it has no canvas", () => {
    const { environment, replies, advance } = fakeEnvironment();
    const host = createEmulatorHost(environment);
    host.handle({ type: "start", rom: homebrewRom().buffer as ArrayBuffer, colours: NEW_PALETTE });
    advance(1000);
    const sent = frames(replies);
    expect(sent.length).toBe(Math.floor(1000 / FRAME_MILLISECONDS) + 1);
    expect(sent.map((reply) => reply.type === "frame" && reply.count)).toEqual(sent.map((_, index) => index + 1));
    expect(sent.every((reply) => reply.type === "frame" && reply.pixels?.byteLength === 160 * 144 * 4)).toBe(true);
  });

  it("draws into its canvas and reports frames without pixels", () => {
    const { environment, replies, drawn, canvas, advance } = fakeEnvironment();
    const host = createEmulatorHost(environment);
    host.handle({ type: "canvas", canvas });
    host.handle({ type: "start", rom: homebrewRom().buffer as ArrayBuffer, colours: NEW_PALETTE });
    advance(100);
    expect(drawn.length).toBe(frames(replies).length);
    expect(drawn[0].width).toBe(160);
    expect(frames(replies).every((reply) => reply.type === "frame" && reply.pixels === undefined)).toBe(true);
  });

  it("changes colours between two frames of the same run", () => {
    const { environment, replies, advance } = fakeEnvironment();
    const host = createEmulatorHost(environment);
    host.handle({ type: "start", rom: homebrewRom().buffer as ArrayBuffer, colours: NEW_PALETTE });
    advance(FRAME_MILLISECONDS * 1.5); // the game has switched its screen off: the LCD-off colour shows
    host.handle({ type: "colours", colours: GREEN });
    advance(FRAME_MILLISECONDS);
    const [before, after] = frames(replies).slice(-2) as { count: number; pixels: ArrayBuffer }[];
    expect(after.count).toBe(before.count + 1);
    expect(Array.from(new Uint8Array(before.pixels, 0, 4))).toEqual([255, 255, 255, 255]);
    expect(Array.from(new Uint8Array(after.pixels, 0, 4))).toEqual([0, 255, 0, 255]);
  });

  it("runs a few frames at most to catch up after a stall, then keeps its pace", () => {
    const { environment, replies, advance, stall } = fakeEnvironment();
    const host = createEmulatorHost(environment);
    host.handle({ type: "start", rom: homebrewRom().buffer as ArrayBuffer, colours: NEW_PALETTE });
    const lastCount = () => {
      const last = frames(replies).at(-1);
      return last?.type === "frame" ? last.count : 0;
    };
    const started = lastCount();
    const messages = frames(replies).length;
    stall(10_000);
    expect([lastCount() - started, frames(replies).length - messages]).toEqual([4, 1]);
    const caughtUp = lastCount();
    advance(10 * FRAME_MILLISECONDS);
    expect(lastCount() - caughtUp).toBe(10);
  });

  it("reports a ROM it cannot run and stops on request", () => {
    const { environment, replies, advance, timerSet } = fakeEnvironment();
    const host = createEmulatorHost(environment);
    host.handle({ type: "start", rom: new ArrayBuffer(10), colours: NEW_PALETTE });
    expect(replies).toEqual([{ type: "error", message: "The file is too short to be a Game Boy ROM" }]);
    host.handle({ type: "start", rom: homebrewRom().buffer as ArrayBuffer, colours: NEW_PALETTE });
    host.handle({ type: "stop" });
    const sent = frames(replies).length;
    advance(1000);
    expect([frames(replies).length, timerSet()]).toEqual([sent, false]);
  });
});
