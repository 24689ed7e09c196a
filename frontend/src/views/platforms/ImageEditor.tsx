// The banner editor: pictures stacked as layers over white, each moved,
// scaled and turned, drawn in grey and saved as the card's device image.
import { useAtomValue, useStore } from "jotai";
import { use, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { ImageFileSelectorFamily } from "../../state/deviceImages";
import { pickPath, readPickedFile } from "../../bridge/services";
import { errorMessage } from "../../components/errors/ErrorBoundary";
import { Modal } from "../../components/Modal";
import { Tip } from "../../components/Tip";
import { useFormats } from "../../i18n/useFormats";
import { pocketPathAtom } from "../../state/card";
import { drawLayers, loadPicture, moveLayer, RESET_PLACEMENT, type Layer } from "./banner";
import { saveBanner } from "./platformActions";
import { ArrowDownIcon, ArrowUpIcon } from "./platformIcons";

const IMAGE_FILTER = { name: "Image", extensions: ["png", "jpeg", "jpg"] };

type Props = { path: string; width: number; height: number; onClose: () => void };

export function ImageEditor(props: Props) {
  return (
    <Modal className="image-editor">
      <Editor {...props} />
    </Modal>
  );
}

function LayerRow({
  layer,
  index,
  count,
  selected,
  onSelect,
  onChange,
  onRemove,
  onMove,
}: {
  layer: Layer;
  index: number;
  count: number;
  selected: boolean;
  onSelect: () => void;
  onChange: (change: Partial<Layer>) => void;
  onRemove: () => void;
  onMove: (step: -1 | 1) => void;
}) {
  const { t } = useTranslation("image_editor");
  const { number } = useFormats();
  return (
    <li className={`image-editor__layer${selected ? " image-editor__layer--selected" : ""}`} data-layer={index}>
      <button type="button" className="image-editor__thumbnail" aria-pressed={selected} onClick={onSelect}>
        <img src={layer.picture.src} alt="" />
      </button>
      <div className="image-editor__sliders">
        <label className="image-editor__slider">
          <span className="image-editor__slider-label">
            <span>{t("scale")}</span>
            <span>{number(layer.scale, { minimumFractionDigits: 3, maximumFractionDigits: 3 })}</span>
          </span>
          <input
            type="range"
            min={0.001}
            max={5}
            step={0.001}
            value={layer.scale}
            className="image-editor__scale"
            onChange={(event) => onChange({ scale: Number(event.target.value) })}
          />
        </label>
        <label className="image-editor__slider">
          <span className="image-editor__slider-label">
            <span>{t("rotate")}</span>
            <span>{`${number(Math.round(layer.rotation))}°`}</span>
          </span>
          <input
            type="range"
            min={-180}
            max={180}
            step={1}
            value={layer.rotation}
            className="image-editor__rotate"
            onChange={(event) => onChange({ rotation: Number(event.target.value) })}
          />
        </label>
      </div>
      <div className="image-editor__layer-buttons">
        {count > 1 && (
          // Two places, so the arrows of neighbouring rows line up: the top
          // layer has no way up, the bottom one no way down.
          <span className="image-editor__moves">
            {index > 0 && (
              <button
                type="button"
                className="image-editor__icon-button image-editor__move--up"
                aria-label={t("move_up")}
                title={t("move_up")}
                onClick={() => onMove(-1)}
              >
                <ArrowUpIcon />
              </button>
            )}
            {index < count - 1 && (
              <button
                type="button"
                className="image-editor__icon-button image-editor__move--down"
                aria-label={t("move_down")}
                title={t("move_down")}
                onClick={() => onMove(1)}
              >
                <ArrowDownIcon />
              </button>
            )}
          </span>
        )}
        <button type="button" onClick={() => onChange(RESET_PLACEMENT)}>
          {t("reset")}
        </button>
        <button type="button" className="button--danger" onClick={onRemove}>
          {t("remove")}
        </button>
      </div>
    </li>
  );
}

function Editor({ path, width, height, onClose }: Props) {
  const { t } = useTranslation("image_editor");
  const store = useStore();
  const root = useAtomValue(pocketPathAtom);
  // Read once: a change on the card while editing does not reset the layers.
  const initial = use(useMemo(async () => loadPicture(await store.get(ImageFileSelectorFamily({ path, width, height }))), [store, path, width, height]));
  const nextKey = useRef(1);
  const [layers, setLayers] = useState<Layer[]>(() => [{ key: 0, picture: initial, ...RESET_PLACEMENT }]);
  const [selected, setSelected] = useState<number | null>(0);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const dragging = useRef(false);

  useEffect(() => {
    const context = canvas.current?.getContext("2d");
    if (context) drawLayers(context, layers, width, height);
  }, [layers, width, height]);

  const change = (key: number, update: Partial<Layer>) =>
    setLayers((all) => all.map((layer) => (layer.key === key ? { ...layer, ...update } : layer)));

  const importImage = async () => {
    setFailure(null);
    try {
      const file = await pickPath({ filters: [IMAGE_FILTER] });
      if (!file) return;
      const bytes = await readPickedFile(file);
      const picture = await loadPicture(URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>])));
      const key = nextKey.current++;
      setLayers((all) => [{ key, picture, ...RESET_PLACEMENT }, ...all]);
      setSelected(key);
    } catch (error) {
      setFailure(errorMessage(error));
    }
  };

  const drag = (event: MouseEvent<HTMLCanvasElement>) => {
    if (!dragging.current || selected === null || !canvas.current) return;
    // The canvas may be shown smaller than its pixels.
    const ratio = width / canvas.current.clientWidth;
    const { movementX, movementY } = event;
    setLayers((all) =>
      all.map((layer) => (layer.key === selected ? { ...layer, x: layer.x + movementX * ratio, y: layer.y + movementY * ratio } : layer)),
    );
  };

  const save = async () => {
    const context = canvas.current?.getContext("2d");
    if (!context || !root) return;
    setSaving(true);
    setFailure(null);
    try {
      drawLayers(context, layers, width, height);
      await saveBanner(store, root, path, context.getImageData(0, 0, width, height).data, width, height);
      onClose();
    } catch (error) {
      setFailure(errorMessage(error));
      setSaving(false);
    }
  };

  return (
    <div className="image-editor__body">
      <canvas
        ref={canvas}
        className="image-editor__canvas"
        width={width}
        height={height}
        onMouseDown={() => (dragging.current = true)}
        onMouseUp={() => (dragging.current = false)}
        onMouseLeave={() => (dragging.current = false)}
        onMouseMove={drag}
      />
      <div className="image-editor__toolbar">
        <button type="button" className="image-editor__import" onClick={() => void importImage()}>
          {t("import_image")}
        </button>
      </div>
      <ol className="image-editor__layers">
        {layers.map((layer, index) => (
          <LayerRow
            key={layer.key}
            layer={layer}
            index={index}
            count={layers.length}
            selected={layer.key === selected}
            onSelect={() => setSelected(layer.key)}
            onChange={(update) => change(layer.key, update)}
            onRemove={() => {
              setLayers((all) => all.filter((item) => item.key !== layer.key));
              if (selected === layer.key) setSelected(null);
            }}
            onMove={(step) => setLayers((all) => moveLayer(all, index, step))}
          />
        ))}
      </ol>
      {failure && <Tip warning>{failure}</Tip>}
      <div className="modal__buttons">
        <button type="button" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className="button--primary image-editor__save" disabled={saving} onClick={() => void save()}>
          {t("save")}
        </button>
      </div>
    </div>
  );
}
