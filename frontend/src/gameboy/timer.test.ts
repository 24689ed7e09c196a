import { describe, expect, it } from "vitest";
import { Timer } from "./timer";

function startedTimer(tac: number, tma = 0): { timer: Timer; overflows: () => number } {
  let overflows = 0;
  const timer = new Timer(() => overflows++);
  timer.resetDiv();
  timer.tma = tma;
  timer.tac = tac;
  return { timer, overflows: () => overflows };
}

describe("Timer", () => {
  it("steps DIV every 256 cycles and restarts it on a write", () => {
    const { timer } = startedTimer(0);
    timer.advance(255);
    expect(timer.div).toBe(0);
    timer.advance(1);
    expect(timer.div).toBe(1);
    timer.resetDiv();
    expect(timer.div).toBe(0);
  });

  it.each([
    [0x04, 1024],
    [0x05, 16],
    [0x06, 64],
    [0x07, 256],
  ])("TAC %i counts every %i cycles", (tac, period) => {
    const { timer } = startedTimer(tac);
    timer.advance(3 * period - 1);
    expect(timer.tima).toBe(2);
    timer.advance(1);
    expect(timer.tima).toBe(3);
  });

  it("does not count while stopped", () => {
    const { timer } = startedTimer(0x01);
    timer.advance(10_000);
    expect(timer.tima).toBe(0);
  });

  it("reloads TMA and raises its interrupt on overflow, also within one long step", () => {
    const { timer, overflows } = startedTimer(0x05, 0xfe);
    timer.tima = 0xfe;
    timer.advance(16 * 5);
    expect([timer.tima, overflows()]).toEqual([0xff, 2]);
  });

  it("counts the falling edge a DIV write makes", () => {
    const { timer } = startedTimer(0x05);
    timer.advance(8); // bit 3 of the counter is now high
    timer.resetDiv();
    expect(timer.tima).toBe(1);
  });
});
