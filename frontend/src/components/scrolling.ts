import { useCallback, useEffect, useRef, type RefObject } from "react";

// Keeps a list's scroll offset while one of its items is open: push before
// opening (and go to the top), pop when back (one frame later, once the list
// has its height again).
export function useSaveScroll() {
  const saved = useRef(0);
  const push = useCallback(() => {
    saved.current = window.scrollY;
    window.scrollTo({ top: 0 });
  }, []);
  const pop = useCallback(() => {
    const offset = saved.current;
    saved.current = 0;
    requestAnimationFrame(() => {
      if (offset !== 0) window.scrollTo({ top: offset });
    });
  }, []);
  return { push, pop };
}

// Vertical wheel movement over the element scrolls it sideways, and not the page.
export function useHorizontalWheelScroll(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0) return;
      event.preventDefault();
      element.scrollLeft += event.deltaY;
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [ref]);
}
