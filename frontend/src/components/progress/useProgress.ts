import { startTransition, useEffect, useRef, useState } from "react";
import { listenToProgress } from "../../bridge/events";
import { applyProgressEvent, initialProgress, remainingTime } from "./progressState";

// Follows "progress-event::" + name while the caller is on screen; a run that
// began earlier shows from its next event on.
export function useProgress(name: string, onFinished?: () => void) {
  const [state, setState] = useState(() => initialProgress(Date.now()));
  const finished = useRef(onFinished);
  finished.current = onFinished;

  useEffect(() => {
    // Unlistening settles later; nothing is heard once the caller has gone.
    let live = true;
    const stopping = listenToProgress(name, (payload) => {
      if (!live) return;
      const now = Date.now();
      startTransition(() => setState((current) => applyProgressEvent(current, payload, now)));
      if (payload.finished) finished.current?.();
    });
    return () => {
      live = false;
      void stopping.then((stop) => stop());
    };
  }, [name]);

  return {
    message: state.message,
    inProgress: state.inProgress,
    percent: state.percent,
    remainingTime: remainingTime(state.startedAt, state.percent, Date.now()),
    completed: state.completed,
    total: state.total,
  };
}
