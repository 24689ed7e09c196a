// The save-mapping editor: card folders on the left, MiSTer folders on the
// right, and the joins between them drawn on a canvas. A join is made by
// dragging from a folder on one side to the far edge of the canvas.
import { useAtom, useAtomValue } from "jotai";
import { Suspense, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { bemClass } from "../../components/bem";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { DEFAULT_MISTER_SAVE_MAPPING, misterSaveMappingSetting, type MisterSaveJoin } from "../../state/localSettings";
import { dropTarget, firstPocketRow, type Side } from "./layout";
import { platformListPocketSelector, platformsListMiSTerSelector } from "./session";

type Drag = { side: Side; name: string };
type Centres = { pocket: Map<string, number>; mister: Map<string, number> };

const FAINT = 0.1;

function draw(
  canvas: HTMLCanvasElement,
  mapping: readonly MisterSaveJoin[],
  centres: Centres,
  hovered: Drag | null,
  drag: Drag | null,
  pointer: { x: number; y: number } | null,
) {
  const context = canvas.getContext("2d");
  if (!context) return;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  context.lineCap = "round";

  const line = (x1: number, y1: number, x2: number, y2: number, alpha: number) => {
    for (const [colour, lineWidth] of [["#000", 5], ["#fff", 3]] as const) {
      context.globalAlpha = alpha;
      context.strokeStyle = colour;
      context.lineWidth = lineWidth;
      context.beginPath();
      context.moveTo(x1, y1);
      context.lineTo(x2, y2);
      context.stroke();
    }
  };
  for (const join of mapping) {
    const from = centres.pocket.get(join.pocket);
    const to = centres.mister.get(join.mister);
    if (from === undefined || to === undefined) continue;
    const touches = hovered ? (hovered.side === "pocket" ? join.pocket : join.mister) === hovered.name : true;
    line(0, from, width, to, drag || !touches ? FAINT : 1);
  }
  context.globalAlpha = 1;
  if (drag && pointer) {
    const startY = centres[drag.side].get(drag.name);
    if (startY !== undefined) {
      context.strokeStyle = "#fff";
      context.lineWidth = 3;
      context.beginPath();
      context.moveTo(drag.side === "pocket" ? 0 : width, startY);
      context.lineTo(pointer.x, pointer.y);
      context.stroke();
    }
  }
  context.fillStyle = "#fff";
  context.strokeStyle = "#000";
  context.lineWidth = 1;
  const dot = (x: number, y: number, radius: number) => {
    context.beginPath();
    context.arc(x, y, radius, 0, Math.PI * 2);
    context.fill();
    context.stroke();
  };
  for (const [name, y] of centres.pocket) dot(0, y, drag?.side === "pocket" && drag.name === name ? 6 : 4);
  for (const [, y] of centres.mister) dot(width, y, 4);
}

function CloseButton({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("mister_sync");
  return (
    <button type="button" className="button--primary mister-mapping__close" onClick={onClose}>
      {t("mapping.close")}
    </button>
  );
}

function Editor({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("mister_sync");
  const pocketFolders = useAtomValue(platformListPocketSelector);
  const misterFolders = useAtomValue(platformsListMiSTerSelector);
  const [mapping, setMapping] = useAtom(misterSaveMappingSetting);
  const [hovered, setHovered] = useState<Drag | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const centres = useRef<Centres>({ pocket: new Map(), mister: new Map() });
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const live = useRef({ mapping, hovered, drag });
  live.current = { mapping, hovered, drag };

  const firstRow = firstPocketRow(pocketFolders.length, misterFolders.length);
  const rows = Math.max(misterFolders.length, firstRow - 1 + pocketFolders.length, 1);

  // Centres relative to the canvas, which scrolls with the items.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const grid = gridRef.current;
    if (!canvas || !grid) return;
    const measure = () => {
      const top = canvas.getBoundingClientRect().top;
      const next: Centres = { pocket: new Map(), mister: new Map() };
      for (const item of grid.querySelectorAll<HTMLElement>("[data-side]")) {
        const box = item.getBoundingClientRect();
        next[item.dataset.side as Side].set(item.dataset.name!, box.top + box.height / 2 - top);
      }
      centres.current = next;
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, [pocketFolders, misterFolders]);

  useEffect(() => {
    let frame = 0;
    const paint = () => {
      const canvas = canvasRef.current;
      if (canvas) draw(canvas, live.current.mapping, centres.current, live.current.hovered, live.current.drag, pointer.current);
      frame = requestAnimationFrame(paint);
    };
    frame = requestAnimationFrame(paint);
    return () => cancelAnimationFrame(frame);
  }, []);

  useEffect(() => {
    if (!drag) return;
    const at = (event: MouseEvent) => {
      const box = canvasRef.current!.getBoundingClientRect();
      return { x: event.clientX - box.left, y: event.clientY - box.top, width: box.width };
    };
    const move = (event: MouseEvent) => {
      pointer.current = at(event);
    };
    const end = (event: MouseEvent) => {
      const { x, y, width } = at(event);
      const target = dropTarget(drag.side, x, y, width, centres.current);
      if (target) {
        const join = drag.side === "pocket" ? { pocket: drag.name, mister: target } : { pocket: target, mister: drag.name };
        void setMapping((current) => [...current, join]).catch(() => undefined);
      }
      pointer.current = null;
      setDrag(null);
    };
    const left = (event: MouseEvent) => {
      if (!event.relatedTarget) end(event);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", end);
    document.addEventListener("mouseout", left);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", end);
      document.removeEventListener("mouseout", left);
    };
  }, [drag, setMapping]);

  const item = (side: Side, name: string, row: number) => (
    <div
      key={`${side}:${name}`}
      data-side={side}
      data-name={name}
      className={bemClass("mister-mapping", "item", {
        [side]: true,
        dimmed: drag !== null && !(drag.side === side && drag.name === name),
        active: drag?.side === side && drag.name === name,
      })}
      style={{ gridRow: row }}
      onMouseDown={(event) => {
        event.preventDefault();
        pointer.current = null;
        setDrag({ side, name });
      }}
      onMouseEnter={() => setHovered({ side, name })}
      onMouseLeave={() => setHovered(null)}
    >
      {name}
    </div>
  );

  return (
    <>
      <div className="mister-mapping__header">
        <span>{t("pocket")}</span>
        <span>{t("mister")}</span>
      </div>
      <div className="mister-mapping__scroller">
        <div ref={gridRef} className="mister-mapping__grid" style={{ gridTemplateRows: `repeat(${rows}, auto)` }}>
          {pocketFolders.map((name, i) => item("pocket", name, firstRow + i))}
          <canvas ref={canvasRef} className="mister-mapping__canvas" style={{ gridRow: `1 / ${rows + 1}` }} />
          {misterFolders.map((name, i) => item("mister", name, i + 1))}
        </div>
      </div>
      <div className="mister-mapping__buttons">
        <button type="button" onClick={() => void setMapping(DEFAULT_MISTER_SAVE_MAPPING).catch(() => undefined)}>
          {t("mapping.reset")}
        </button>
        <button type="button" onClick={() => void setMapping([]).catch(() => undefined)}>
          {t("mapping.clear")}
        </button>
        <CloseButton onClose={onClose} />
      </div>
    </>
  );
}

export function MappingEditor({ onClose }: { onClose: () => void }) {
  const fallback = (
    <>
      <Loader height={240} />
      <div className="mister-mapping__buttons">
        <CloseButton onClose={onClose} />
      </div>
    </>
  );
  return (
    <Modal className="mister-mapping">
      <Suspense fallback={fallback}>
        <Editor onClose={onClose} />
      </Suspense>
    </Modal>
  );
}
