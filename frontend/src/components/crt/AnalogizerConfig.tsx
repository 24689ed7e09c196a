// The "Analogizer Config" section of a core's details: the analogue video
// mode and the SNAC controller, shared by one author's cores. The core
// details page mounts <AnalogizerConfig coreId={...} /> for every installed
// core, inside a suspense area of its own (the section reads the core's
// core.json and data.json); it shows only for the cores that use the shared
// settings file, and nothing for the others.
import { useAtomValue, useSetAtom } from "jotai";
import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily, DataJSONSelectorFamily } from "../../state/readers";
import { bemClass } from "../bem";
import { Details } from "../Details";
import { SNAC_CONTROLLERS, VIDEO_MODES } from "../../formats/crtSettings";
import { AnalogizerIcon } from "./AnalogizerIcon";
import { HVCRTConfigSelector, usesCrtSettings } from "./crtSettingsSelector";
import "./crt.css";

type ChoicesProps = { name: string; options: readonly string[]; chosen: string; onChoose: (text: string) => void };

function Choices({ name, options, chosen, onChoose }: ChoicesProps) {
  return (
    <div className="analogizer__choices" role="radiogroup" aria-label={name}>
      {options.map((option) => (
        <button
          key={option}
          type="button"
          role="radio"
          aria-checked={option === chosen}
          className={bemClass("analogizer", "choice", { chosen: option === chosen })}
          onClick={() => onChoose(option)}
        >
          {option}
        </button>
      ))}
    </div>
  );
}

function Settings() {
  const { t } = useTranslation("core_info");
  const settings = useAtomValue(HVCRTConfigSelector);
  const write = useSetAtom(HVCRTConfigSelector);
  return (
    <div className="analogizer">
      <h4 className="analogizer__heading">{t("hv_analogizer_config.video")}</h4>
      <Choices
        name={t("hv_analogizer_config.video")}
        options={VIDEO_MODES.map((mode) => mode.text)}
        chosen={settings.video}
        onChoose={(video) => void write({ video })}
      />
      <h4 className="analogizer__heading">{t("hv_analogizer_config.snac")}</h4>
      <Choices
        name={t("hv_analogizer_config.snac")}
        options={SNAC_CONTROLLERS.map((controller) => controller.text)}
        chosen={settings.snac}
        onChoose={(snac) => void write({ snac })}
      />
    </div>
  );
}

export type AnalogizerConfigProps = {
  // The installed core whose details are shown ("author.core").
  coreId: string;
};

export function AnalogizerConfig({ coreId }: AnalogizerConfigProps) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(CoreInfoSelectorFamily(coreId));
  const data = useAtomValue(DataJSONSelectorFamily(coreId));
  if (!usesCrtSettings(core, data)) return null;
  return (
    <Details title={t("hv_analogizer_config.title")} icon={<AnalogizerIcon />}>
      <Suspense fallback={<div className="analogizer__loading" />}>
        <Settings />
      </Suspense>
    </Details>
  );
}
