import type { RefObject } from "react";
import { bemClass, classes } from "./bem";

type LoaderProps = {
  className?: string;
  fullHeight?: boolean;
  grow?: boolean;
  // Pixels, or an element whose current height the loader keeps, so nothing jumps.
  height?: number | RefObject<HTMLElement | null>;
  title?: string;
};

export function Loader({ className, fullHeight = false, grow = false, height, title }: LoaderProps) {
  const pixels = typeof height === "number" ? height : height?.current?.offsetHeight;
  return (
    <div
      className={classes(bemClass("loader", null, { full: fullHeight, grow }), className)}
      title={title}
      role="status"
      aria-label={title}
      style={pixels !== undefined ? { height: pixels } : undefined}
    >
      <span className="loader__spinner" />
    </div>
  );
}
