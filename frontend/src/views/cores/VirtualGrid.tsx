// A grid of many items in the window's scroll: only the rows near the
// screen exist, each row as many columns as the width holds.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

const GAP = 16;

type Props<T> = {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  minColumnWidth: number;
  rowHeight: number;
  className?: string;
};

function useColumns(ref: React.RefObject<HTMLDivElement | null>, minColumnWidth: number) {
  const [columns, setColumns] = useState(4);
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const width = element.clientWidth - 2 * GAP;
      setColumns(Math.max(1, Math.floor((width + GAP) / (minColumnWidth + GAP))));
      setOffset(element.getBoundingClientRect().top + window.scrollY + GAP);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, minColumnWidth]);
  return { columns, offset };
}

export function VirtualGrid<T>({ items, keyOf, render, minColumnWidth, rowHeight, className }: Props<T>) {
  const container = useRef<HTMLDivElement>(null);
  const { columns, offset } = useColumns(container, minColumnWidth);
  const rows = Math.ceil(items.length / columns);
  const virtualizer = useWindowVirtualizer({
    count: rows,
    estimateSize: () => rowHeight + GAP,
    overscan: 3,
    scrollMargin: offset,
  });
  return (
    <div ref={container} className={className} style={{ padding: `${GAP}px ${GAP}px 0` }}>
      <div style={{ position: "relative", height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className="virtual-grid__row"
            style={{
              position: "absolute",
              top: 0,
              left: 0,
              width: "100%",
              transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)`,
              display: "grid",
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
              gap: GAP,
              paddingBottom: GAP,
            }}
          >
            {items.slice(row.index * columns, row.index * columns + columns).map((item) => (
              <div key={keyOf(item)} className="virtual-grid__cell" style={{ minHeight: rowHeight }}>
                {render(item)}
              </div>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
