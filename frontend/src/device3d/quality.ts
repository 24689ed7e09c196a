// The model's quality level follows its measured frame rate. Frame times go
// into a monitor that reports rises and falls; the levels turn those into a
// level from 0 to 3 and give up once they keep changing direction.

export const LOWEST_LEVEL = 0;
export const HIGHEST_LEVEL = 3;
export const DEFAULT_LEVEL = 2;

export type Trend = "rise" | "fall";

export interface FrameRateRule {
  windowMs: number; // drawing time judged at once
  share: number; // a trend needs more than this share of that time
  lower: number; // frames per second below which the model is too slow
  upper: number; // at or above which it has room to spare
  settleMs: number; // ignored after a start or a change (shaders compile, textures upload)
  gapMs: number; // a longer gap between frames means the page was stopped, not slow
}

export const FRAME_RATE_RULE: FrameRateRule = {
  windowMs: 2000,
  share: 0.75,
  lower: 40,
  upper: 55,
  settleMs: 1000,
  gapMs: 2000,
};

// Judges by time, not by frame count, so a renderer drawing two frames a
// second is told as soon as one drawing sixty.
export class FrameRateMonitor {
  private settleUntil: number | null = null;
  private last = 0;
  private elapsed = 0;
  private slow = 0;
  private fast = 0;

  constructor(private readonly rule: FrameRateRule = FRAME_RATE_RULE) {}

  restart(now: number): void {
    this.settleUntil = now + this.rule.settleMs;
    this.last = now;
    this.elapsed = this.slow = this.fast = 0;
  }

  // One call per drawn frame; answers a trend once a window's time agrees on one.
  frame(now: number): Trend | null {
    if (this.settleUntil === null) this.restart(now);
    const gap = now - this.last;
    this.last = now;
    if (now <= this.settleUntil! || gap <= 0 || gap > this.rule.gapMs) return null;
    const fps = 1000 / gap;
    this.elapsed += gap;
    if (fps < this.rule.lower) this.slow += gap;
    else if (fps >= this.rule.upper) this.fast += gap;
    if (this.elapsed < this.rule.windowMs) return null;
    const needed = this.elapsed * this.rule.share;
    const trend = this.fast > needed ? "rise" : this.slow > needed ? "fall" : null;
    this.elapsed = this.slow = this.fast = 0;
    return trend;
  }
}

// Where a model starts: at the stored level once one was measured; else at
// the default, or the lowest level on a software renderer, which holds no more
// here and compiles every new shader on the page's thread.
export function startLevel(stored: unknown, software: boolean): number {
  if (stored === null || stored === undefined) return software ? LOWEST_LEVEL : DEFAULT_LEVEL;
  return clampLevel(stored);
}

export class QualityLevels {
  private history: number[] = [];
  private direction: Trend | null = null;
  private turns = 0;
  gaveUp = false;
  level: number;
  readonly startLevel: number;

  // `mayRise` false: a renderer that compiles a level's new shaders on the
  // page's thread (software) holds the page for a second or more at every
  // rise, and falls back soon after; it only ever lowers the level.
  constructor(
    stored: unknown,
    private readonly mayRise = true,
  ) {
    this.level = this.startLevel = clampLevel(stored);
  }

  // The new level, or null when the trend changes nothing.
  apply(trend: Trend): number | null {
    if (this.gaveUp || (trend === "rise" && !this.mayRise)) return null;
    const next = clampLevel(this.level + (trend === "rise" ? 1 : -1));
    if (next === this.level) return null;
    if (this.direction !== null && trend !== this.direction) this.turns++;
    this.direction = trend;
    this.level = next;
    this.history.push(next);
    if (this.turns >= 4) {
      this.gaveUp = true;
      this.level = Math.min(...this.history.slice(-3));
    }
    return this.level;
  }
}

// A stored level may be anything a file can hold; anything else starts at the default.
export function clampLevel(level: unknown): number {
  if (typeof level !== "number" || !Number.isFinite(level)) return DEFAULT_LEVEL;
  return Math.min(HIGHEST_LEVEL, Math.max(LOWEST_LEVEL, Math.round(level)));
}
