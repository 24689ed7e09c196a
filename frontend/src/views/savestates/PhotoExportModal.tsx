// The 30 photos of a camera cartridge's state, in a chosen four-colour
// palette, and their export as PNG files.
import { useAtom, useAtomValue } from "jotai";
import { startTransition, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { bemClass } from "../../components/bem";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Loader } from "../../components/Loader";
import { Modal } from "../../components/Modal";
import { useAction } from "../../components/useAction";
import { CAMERA_COLOUR_PRESETS, CAMERA_PHOTO, type CameraColourMap } from "../../formats/cameraPhotos";
import { colourToHex, hexToColour } from "../../formats/palette";
import { exportCameraPhotos } from "./saveStateActions";
import { CameraPhotoSelectorFamily, PHOTO_INDEXES, PhotoColourMapAtom } from "./saveStateSelectors";

const PRESETS = [
  ["gb", CAMERA_COLOUR_PRESETS.gb],
  ["gb_player", CAMERA_COLOUR_PRESETS.gbPlayer],
  ["black_and_white", CAMERA_COLOUR_PRESETS.blackAndWhite],
] as const;

export function PhotoExportModal({ statePath, onClose }: { statePath: string; onClose: () => void }) {
  const { t } = useTranslation("save_states");
  const [colours, setColours] = useAtom(PhotoColourMapAtom);
  const [chosen, setChosen] = useState(0);
  const action = useAction();
  // The photos keep showing the old colours until the new ones are drawn.
  const choose = (map: CameraColourMap) => startTransition(() => setColours(map));
  const setColour = (index: number, text: string) => {
    const colour = hexToColour(text);
    if (colour) choose(colours.map((was, at) => (at === index ? colour : was)) as unknown as CameraColourMap);
  };

  return (
    <Modal className="photo-export">
      <h2 className="modal__title">{t("photos.title")}</h2>
      <div className="photo-export__palette">
        <span className="photo-export__heading">{t("photos.palette")}: </span>
        {PRESETS.map(([key, preset]) => (
          <button key={key} type="button" className={`photo-export__preset photo-export__preset--${key}`} onClick={() => choose(preset)}>
            <span className="photo-export__swatches" aria-hidden="true">
              {preset.map((colour, index) => (
                <span key={index} style={{ background: colourToHex(colour) }} />
              ))}
            </span>
            {t(`photos.colours.${key}`)}
          </button>
        ))}
        <span className="photo-export__heading photo-export__heading--custom">{t("photos.custom")}: </span>
        {colours.map((colour, index) => (
          <input
            key={index}
            type="color"
            className="photo-export__colour"
            aria-label={`${t("photos.custom")} ${index}`}
            value={colourToHex(colour)}
            onChange={(event) => setColour(index, event.target.value)}
          />
        ))}
      </div>
      <ErrorBoundary>
        <div className="photo-export__body">
          <div className="photo-export__large">
            <Suspense fallback={<Loader />}>
              <Photo statePath={statePath} index={chosen} />
            </Suspense>
          </div>
          <div className="photo-export__grid">
            {PHOTO_INDEXES.map((index) => (
              <button
                key={index}
                type="button"
                className={bemClass("photo-export", "thumb", { chosen: index === chosen })}
                aria-pressed={index === chosen}
                onClick={() => setChosen(index)}
              >
                <Suspense fallback={<span className="photo-export__placeholder" />}>
                  <Photo statePath={statePath} index={index} />
                </Suspense>
              </button>
            ))}
          </div>
        </div>
      </ErrorBoundary>
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <div className="modal__buttons">
        {action.busy && <Loader className="photo-export__busy" />}
        <button type="button" className="photo-export__export-selected" onClick={() => action.run(() => exportCameraPhotos(statePath, chosen, colours))}>
          {t("photos.export_selected")}
        </button>
        <button type="button" className="photo-export__export-all" onClick={() => action.run(() => exportCameraPhotos(statePath, null, colours))}>
          {t("photos.export_all")}
        </button>
        <button type="button" className="button--primary photo-export__close" onClick={onClose}>
          {t("photos.close")}
        </button>
      </div>
    </Modal>
  );
}

function Photo({ statePath, index }: { statePath: string; index: number }) {
  const url = useAtomValue(CameraPhotoSelectorFamily({ path: statePath, index }));
  return <img className="photo-export__photo" src={url} alt="" width={CAMERA_PHOTO.WIDTH} height={CAMERA_PHOTO.HEIGHT} data-index={index} />;
}
