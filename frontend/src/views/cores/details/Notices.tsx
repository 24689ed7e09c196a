// The notices at the top of a core's page: its replacement, the analogue
// adapter it supports, and firmware that is too old for it.
import { useAtomValue, useSetAtom } from "jotai";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily } from "../../../state/readers";
import { AnalogizerIcon } from "../../../components/crt/AnalogizerIcon";
import { Link, webAddress } from "../../../components/Link";
import { RichText } from "../../../i18n/RichText";
import { currentViewAtom, selectedSubviewSelector } from "../../../state/currentView";
import { shownAddressesAtom } from "../../../components/errors/ErrorBoundary";
import { ReplacementCoreSelectorFamily } from "../../../state/inventory";
import { currentFirmwareVersionSelector } from "../../firmware/firmwareSelectors";
import { isAnalogizer } from "../coresLogic";
import { Quiet } from "./Quiet";
import { firmwareTooLow } from "./rules";

function Replacement({ coreId }: { coreId: string }) {
  const replacement = useAtomValue(ReplacementCoreSelectorFamily(coreId));
  const select = useSetAtom(selectedSubviewSelector);
  if (!replacement) return null;
  return (
    <div className="core-notice core-notice--replaced" data-replacement={replacement}>
      <RichText
        i18nKey="core_info:replaced"
        values={{ replacementCore: replacement }}
        components={{
          1: (chunks) => (
            <button type="button" className="core-notice__link" onClick={() => select(replacement)}>
              {chunks}
            </button>
          ),
        }}
      />
    </div>
  );
}

export const ReplacementBanner = ({ coreId }: { coreId: string }) => (
  <Quiet>
    <Replacement coreId={coreId} />
  </Quiet>
);

function AnalogizerText() {
  const { analogizer_site } = useAtomValue(shownAddressesAtom);
  const site = webAddress(analogizer_site);
  return (
    <RichText
      i18nKey="core_info:analogizer"
      components={{ 1: (chunks) => (site ? <Link href={site}>{chunks}</Link> : <strong>{chunks}</strong>) }}
    />
  );
}

export function AnalogizerNotice({ coreId }: { coreId: string }) {
  if (!isAnalogizer(coreId)) return null;
  return (
    <div className="core-notice core-notice--analogizer">
      <AnalogizerIcon size={22} />
      <span>
        <Quiet>
          <AnalogizerText />
        </Quiet>
      </span>
    </div>
  );
}

function Firmware({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const { version } = useAtomValue(currentFirmwareVersionSelector);
  const setView = useSetAtom(currentViewAtom);
  const required = info.core.framework?.version_required;
  if (typeof required !== "string" || !firmwareTooLow(required, version)) return null;
  return (
    <button type="button" className="core-notice core-notice--firmware" onClick={() => setView({ view: "Firmware", selected: null })}>
      <span aria-hidden="true">⚠</span>
      {t("firmware_too_low", { core_firmware: required, pocket_firmware: version })}
    </button>
  );
}

export const FirmwareWarning = ({ coreId }: { coreId: string }) => (
  <Quiet>
    <Firmware coreId={coreId} />
  </Quiet>
);
