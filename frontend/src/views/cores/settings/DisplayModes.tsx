// The display modes of the core's video.json as bubbles to turn on and off.
import { useStore } from "jotai";
import { memo, useCallback } from "react";
import { useTranslation } from "react-i18next";
import { confirmOkCancel } from "../../../bridge/services";
import { bemClass } from "../../../components/bem";
import { Tip } from "../../../components/Tip";
import { useAction } from "../../../components/useAction";
import { useLastValue } from "../../../state/lastValue";
import { updateCardJson, VideoFileSelectorFamily, videoJsonPath } from "./coreFiles";
import {
  currentDisplayModes,
  DISPLAY_MODE_LIMIT,
  DISPLAY_MODES,
  needsWarning,
  toggleDisplayMode,
  withDisplayModes,
} from "./displayModes";
import "./settings.css";

export function DisplayModes({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const store = useStore();
  const { error, run } = useAction();

  const toggle = useCallback(
    (id: number) =>
      void run(async () => {
        const source = VideoFileSelectorFamily(coreId);
        const asking = needsWarning(currentDisplayModes(await store.get(source)), id);
        if (asking && !(await confirmOkCancel(t("display_mode_warning"), { kind: "warning" }))) return;
        await updateCardJson(store, videoJsonPath(coreId), source, (file) => withDisplayModes(file, toggleDisplayMode(currentDisplayModes(file), id)));
      }),
    [run, store, coreId, t],
  );

  return (
    <div className="display-modes">
      <Bubbles coreId={coreId} toggle={toggle} />
      {error && (
        <div className="display-modes__error" role="alert">
          <Tip warning>{error}</Tip>
        </div>
      )}
    </div>
  );
}

// Apart from the action's busy state, and showing the last file read while a
// change is read again: the bubbles never hide behind a loader once drawn.
const Bubbles = memo(function Bubbles({ coreId, toggle }: { coreId: string; toggle: (id: number) => void }) {
  const { t } = useTranslation("core_info");
  const ids = currentDisplayModes(useLastValue(VideoFileSelectorFamily(coreId)));
  return (
    <>
      <div className="display-modes__bubbles" role="group" aria-label={t("display_modes_title")}>
        {DISPLAY_MODES.map(({ key, id, needsCoreSupport }) => {
          const on = ids.includes(id);
          return (
            <button
              key={key}
              type="button"
              className={bemClass("display-modes", "bubble", { on, "needs-core": needsCoreSupport })}
              aria-pressed={on}
              data-mode={key}
              onClick={() => toggle(id)}
            >
              <span className="display-modes__dot" aria-hidden="true" />
              {t(`display_modes.${key}`)}
            </button>
          );
        })}
      </div>
      {ids.length > DISPLAY_MODE_LIMIT && (
        <div className="display-modes__limit">
          <Tip warning>{t("display_modes_limit", { count: ids.length })}</Tip>
        </div>
      )}
    </>
  );
});
