// Following one operation's "progress-event::" stream: what each event does
// to the shown state, and the remaining time estimated from it.
import type { ProgressEvent, ProgressMessage } from "../../bridge/records";

export type ProgressState = {
  percent: number;
  completed: number;
  total: number;
  message: ProgressMessage | null;
  inProgress: boolean;
  // When the current run's first event came (or the follower was made).
  startedAt: number;
};

export const initialProgress = (now: number): ProgressState => ({
  percent: 0,
  completed: 0,
  total: 0,
  message: null,
  inProgress: false,
  startedAt: now,
});

export function applyProgressEvent(state: ProgressState, event: ProgressEvent, now: number): ProgressState {
  const next: ProgressState = {
    ...state,
    percent: event.progress * 100,
    completed: event.complete_units,
    total: event.total_units,
    // A null message keeps the one before.
    message: event.message ?? state.message,
  };
  if (!state.inProgress) {
    next.inProgress = true;
    next.startedAt = now;
  }
  if (event.finished) next.inProgress = false;
  return next;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

// "hh:mm:ss" (hours may pass 99 and never wrap), or "?" while there is no progress to go by.
export function remainingTime(startedAt: number, percent: number, now: number): string {
  const elapsed = now - startedAt;
  const remaining = elapsed / (percent / 100) - elapsed;
  if (!Number.isFinite(remaining)) return "?";
  const seconds = Math.max(0, Math.round(remaining / 1000));
  const hours = Math.floor(seconds / 3600);
  return `${twoDigits(hours)}:${twoDigits(Math.floor((seconds % 3600) / 60))}:${twoDigits(seconds % 60)}`;
}

// The parameter (in practice a file path) as the user reads it: without the card root.
export function shownParam(param: string | null, root: string | null): string {
  if (!param) return "";
  return (root ? param.replace(root, "") : param).replace("//", "/");
}
