// The core's button mappings drawn on the handheld, for the core's own
// input file or one of its presets.
import { useAtomValue } from "jotai";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { CoreMainPlatformIdSelectorFamily } from "../../../state/readers";
import { ErrorBoundary } from "../../../components/errors/ErrorBoundary";
import { Loader } from "../../../components/Loader";
import { markAutofocus, Modal } from "../../../components/Modal";
import { CoreScreenMaterial } from "../../../device3d/screens/CoreScreenMaterial";
import { configColour, TessaryConfigSelector } from "../../../state/config";
import { PlatformImageSelectorFamily } from "../../platforms/platformSelectors";
import { InputFileSelectorFamily, inputFilePath, ListPresetInputsSelectorFamily } from "./coreFiles";
import { buttonLabels, labelTone } from "./inputs";
import { PresetSelect } from "./DialogParts";
import "./settings.css";

const InputsScene = lazy(() => import("./InputsScene"));

function Scene({ coreId, preset }: { coreId: string; preset: string | null }) {
  const file = useAtomValue(InputFileSelectorFamily(inputFilePath(coreId, preset)));
  const colour = configColour(useAtomValue(TessaryConfigSelector));
  const banner = useAtomValue(PlatformImageSelectorFamily(useAtomValue(CoreMainPlatformIdSelectorFamily(coreId))));
  return (
    <InputsScene
      labels={buttonLabels(file)}
      tone={labelTone(colour)}
      screen={<CoreScreenMaterial coreId={coreId} bannerUrl={banner} />}
    />
  );
}

function Presets({ coreId, preset, onChange }: { coreId: string; preset: string | null; onChange: (preset: string | null) => void }) {
  const presets = useAtomValue(ListPresetInputsSelectorFamily(coreId));
  return <PresetSelect presets={presets} preset={preset} onChange={onChange} />;
}

export function InputsDialog({ coreId, onClose }: { coreId: string; onClose: () => void }) {
  const { t } = useTranslation("core_info");
  const [preset, setPreset] = useState<string | null>(null);
  return (
    <Modal className="core-inputs">
      <div className="core-settings__head">
        <h2 className="modal__title">{t("inputs")}</h2>
        <Suspense fallback={null}>
          <Presets coreId={coreId} preset={preset} onChange={setPreset} />
        </Suspense>
      </div>
      <div className="core-inputs__stage">
        <ErrorBoundary>
          <Suspense fallback={<Loader grow />}>
            <Scene coreId={coreId} preset={preset} />
          </Suspense>
        </ErrorBoundary>
      </div>
      <div className="modal__buttons">
        <button type="button" className="button--primary core-inputs__close" onClick={onClose} ref={markAutofocus}>
          {t("modal.close")}
        </button>
      </div>
    </Modal>
  );
}
