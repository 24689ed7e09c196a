import { useEffect, useRef } from "react";
import { listenTo, type NativeEvents } from "../bridge/events";
import type { UnlistenFn } from "../bridge/native";

// Follows an event while the component is on screen; the latest handler is
// used without subscribing again.
export function useNativeEvent<E extends keyof NativeEvents>(event: E, handler: (payload: NativeEvents[E]) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    void listenTo(event, (payload) => latest.current(payload)).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
