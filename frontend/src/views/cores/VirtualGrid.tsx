// A grid of many items in the window's scroll: only the rows near the
// screen exist, each row as many columns as the width holds. The rows in
// sight are one grid of cells keyed by item, so an item that stays in sight
// through a scroll or a new query keeps its elements and is not drawn again.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

const GAP = 16;

type Props<T> = {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  minColumnWidth: number;
  // The height of an item that is still loading; loaded rows are measured.
  rowHeight: number;
  className?: string;
};

function useColumns(ref: RefObject<HTMLDivElement | null>, minColumnWidth: number) {
  const [columns, setColumns] = useState(4);
  // Where the grid starts on the page; null until measured.
  const [offset, setOffset] = useState<number | null>(null);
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
    // A list above this one that grows or shrinks moves it: the page's height changes with it.
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [ref, minColumnWidth]);
  return { columns, offset };
}

// The distance from one row to the next: every row is as high as the highest
// (the grid's rows share one height), measured on the rows in sight.
function useRowPitch(ref: RefObject<HTMLDivElement | null>, columns: number, rowHeight: number) {
  const [pitch, setPitch] = useState(rowHeight + GAP);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      const rows = Math.ceil(element.childElementCount / columns);
      if (rows === 0) return;
      const measured = (element.offsetHeight + GAP) / rows;
      setPitch((old) => (Math.abs(old - measured) < 0.5 ? old : measured));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, columns]);
  return pitch;
}

export function VirtualGrid<T>({ items, keyOf, render, minColumnWidth, rowHeight, className }: Props<T>) {
  const container = useRef<HTMLDivElement>(null);
  const cells = useRef<HTMLDivElement>(null);
  const { columns, offset } = useColumns(container, minColumnWidth);
  const pitch = useRowPitch(cells, columns, rowHeight);
  const virtualizer = useWindowVirtualizer({
    count: Math.ceil(items.length / columns),
    estimateSize: () => pitch,
    overscan: 2,
    scrollMargin: offset ?? 0,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, pitch]);
  // No cells before the grid knows where it is: a list that starts below the
  // screen would draw its first rows for nothing when the view opens.
  const rows = offset === null ? [] : virtualizer.getVirtualItems();
  const first = rows[0];
  const shown = first ? items.slice(first.index * columns, (rows[rows.length - 1].index + 1) * columns) : [];
  return (
    <div ref={container} className={className} style={{ padding: `${GAP}px ${GAP}px 0` }}>
      <div className="virtual-grid" style={{ height: virtualizer.getTotalSize() }}>
        <div
          ref={cells}
          className="virtual-grid__rows"
          style={{
            transform: `translateY(${first ? first.start - virtualizer.options.scrollMargin : 0}px)`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
            gap: GAP,
          }}
        >
          {shown.map((item) => (
            <div key={keyOf(item)} className="virtual-grid__cell" style={{ minHeight: rowHeight }}>
              {render(item)}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
