// How the model turns about its vertical axis each frame.
export type Move = "spin" | "back-and-forth" | "none";

export const START_SPEED = 0.2;
const SWING = 0.4;

export interface Turn {
  angle: number;
  speed: number;
}

// One frame of `seconds`: a steady spin, or a swing that reverses past ±0.4.
export function turn(move: Move, { angle, speed }: Turn, seconds: number): Turn {
  if (move === "none") return { angle, speed };
  const next = angle - 0.6 * speed * seconds;
  if (move === "spin") return { angle: next, speed };
  if (next > SWING) return { angle: next, speed: START_SPEED };
  if (next < -SWING) return { angle: next, speed: -START_SPEED };
  return { angle: next, speed };
}
