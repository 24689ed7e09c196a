import { Children, useEffect, useRef, useState, type ReactNode } from "react";
import { classes } from "./bem";

// One observer for the whole page; each placeholder waits for its first sight.
let observer: IntersectionObserver | null = null;
const waiting = new Map<Element, () => void>();

function watch(element: Element, shown: () => void): () => void {
  observer ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer!.unobserve(entry.target);
      const done = waiting.get(entry.target);
      waiting.delete(entry.target);
      done?.();
    }
  });
  waiting.set(element, shown);
  observer.observe(element);
  return () => {
    waiting.delete(element);
    observer?.unobserve(element);
  };
}

// An empty block of the given height until it first comes into sight, then
// its children for good.
export function OnlyLoadsWhenShown({ height, className, children }: { height: number; className?: string; children: ReactNode }) {
  const [shown, setShown] = useState(false);
  const placeholder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (shown || !placeholder.current) return;
    return watch(placeholder.current, () => setShown(true));
  }, [shown]);
  if (shown) return <>{children}</>;
  return <div ref={placeholder} className={classes("only-loads-when-shown", className)} style={{ height }} />;
}

export function Grid({ children, className, itemHeight = 200 }: { children: ReactNode; className?: string; itemHeight?: number }) {
  return (
    <div className={classes("grid", className)}>
      {Children.map(children, (child) => (
        <OnlyLoadsWhenShown height={itemHeight}>{child}</OnlyLoadsWhenShown>
      ))}
    </div>
  );
}
