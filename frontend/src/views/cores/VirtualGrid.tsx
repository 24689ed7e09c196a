// A grid of many items in the window's scroll: only the rows near the
// screen exist, each row as many columns as the width holds. Every cell is
// placed on its own at its row and column and keyed by item, so a cell that
// stays in sight through a scroll keeps its element and its place: it is
// neither laid out nor painted again, only the cells coming into sight are.
// An item that stays through a new query keeps its element and only moves.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";

const GAP = 16;

type Props<T> = {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  minColumnWidth: number;
  // The least height of a cell, also that of an item still loading.
  rowHeight: number;
  className?: string;
};

function useColumns(ref: RefObject<HTMLDivElement | null>, minColumnWidth: number) {
  const [columns, setColumns] = useState(4);
  const [width, setWidth] = useState(0);
  // Where the grid starts on the page; null until measured.
  const [offset, setOffset] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const inner = element.clientWidth - 2 * GAP;
      setWidth(inner);
      setColumns(Math.max(1, Math.floor((inner + GAP) / (minColumnWidth + GAP))));
      setOffset(element.getBoundingClientRect().top + window.scrollY + GAP);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    // A list above this one that grows or shrinks moves it: the page's height changes with it.
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [ref, minColumnWidth]);
  return { columns, width, offset };
}

// Every cell is as high as the highest cell in sight, so the cards of a row
// line up and the rows out of sight can be counted at that height. The cells'
// own heights are watched; while `uniform`, a cell is held at least at that
// height, so only a taller one is news. A new width changes every card's
// height: the cells are then measured as they are once, the rows staying in
// place meanwhile.
function useCellHeight(rowHeight: number, width: number) {
  const [state, setState] = useState({ height: rowHeight, uniform: false });
  const sizes = useRef(new Map<Element, number>());
  const observer = useMemo(
    () =>
      new ResizeObserver((entries) => {
        for (const entry of entries) sizes.current.set(entry.target, entry.borderBoxSize[0]?.blockSize ?? (entry.target as HTMLElement).offsetHeight);
        let highest = rowHeight;
        for (const size of sizes.current.values()) highest = Math.max(highest, size);
        setState((old) => (old.uniform && highest < old.height + 0.5 ? old : { height: highest, uniform: true }));
      }),
    [rowHeight],
  );
  useEffect(() => () => observer.disconnect(), [observer]);
  useLayoutEffect(() => setState((old) => (old.uniform ? { ...old, uniform: false } : old)), [width]);
  const watch = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return;
      observer.observe(element);
      return () => {
        observer.unobserve(element);
        sizes.current.delete(element);
      };
    },
    [observer],
  );
  return { ...state, watch };
}

export function VirtualGrid<T>({ items, keyOf, render, minColumnWidth, rowHeight, className }: Props<T>) {
  const container = useRef<HTMLDivElement>(null);
  const { columns, width, offset } = useColumns(container, minColumnWidth);
  const { height, uniform, watch } = useCellHeight(rowHeight, width);
  const pitch = height + GAP;
  const rowCount = Math.ceil(items.length / columns);
  const virtualizer = useWindowVirtualizer({
    count: rowCount,
    estimateSize: () => pitch,
    overscan: 2,
    scrollMargin: offset ?? 0,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, pitch]);
  // No cells before the grid knows where it is: a list that starts below the
  // screen would draw its first rows for nothing when the view opens.
  const rows = offset === null ? [] : virtualizer.getVirtualItems();
  const first = rows[0]?.index ?? 0;
  const shown = rows.length ? items.slice(first * columns, (rows[rows.length - 1].index + 1) * columns) : [];
  const columnWidth = `(100% - ${(columns - 1) * GAP}px) / ${columns}`;
  const style = { height: rowCount * pitch, "--virtual-grid-cell-height": `${uniform ? height : rowHeight}px` } as CSSProperties;
  return (
    <div ref={container} className={className} style={{ padding: `${GAP}px ${GAP}px 0` }}>
      <div className="virtual-grid" style={style}>
        {shown.map((item, i) => {
          const index = first * columns + i;
          const column = index % columns;
          return (
            <Cell
              key={keyOf(item)}
              item={item}
              render={render}
              watch={watch}
              top={Math.floor(index / columns) * pitch}
              left={`calc(${columnWidth} * ${column} + ${column * GAP}px)`}
              width={`calc(${columnWidth})`}
            />
          );
        })}
      </div>
    </div>
  );
}

type CellProps<T> = {
  item: T;
  render: (item: T) => ReactNode;
  watch: (element: HTMLDivElement | null) => (() => void) | undefined;
  top: number;
  left: string;
  width: string;
};

// Memoised: a cell whose item and place stay through a new query is not drawn
// again; one that only moves keeps its content as it is.
const Cell = memo(function Cell<T>({ item, render, watch, top, left, width }: CellProps<T>) {
  const content = useMemo(() => render(item), [render, item]);
  return (
    <div ref={watch} className="virtual-grid__cell" style={{ top, left, width }}>
      {content}
    </div>
  );
}) as <T>(props: CellProps<T> & { key?: string }) => ReactNode;
