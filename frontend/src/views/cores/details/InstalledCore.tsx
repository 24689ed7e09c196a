// The page of a core on the card, top to bottom: title, notices, the main
// platform's picture, description and facts, what it supports, platforms,
// plug-ins, its inputs and settings, and the sections below.
import { useAtomValue } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CoreInfoSelectorFamily } from "../../../state/readers";
import { AnalogizerConfig } from "../../../components/crt/AnalogizerConfig";
import { Details } from "../../../components/Details";
import { RequiredFilesLine, RequiredFilesLineLoading } from "../../fetch/RequiredFilesDialog";
import { RequiredFileInfoSelectorFamily } from "../../fetch/requiredFiles";
import { CardPlatformImage, CoreBadges, InstalledAuthorTag, VersionLine } from "../CoreItemParts";
import { DisplayModes, InputsDialog, SettingsDialog } from "../settings";
import { Address, DownloadsFactRow, FactRow, SponsorRow } from "./Facts";
import { AnalogizerNotice, FirmwareWarning, ReplacementBanner } from "./Notices";
import { Quiet } from "./Quiet";
import { ReleaseHistory } from "./ReleaseHistory";
import { AIReport, InfoTxt, Platforms, Plugins, PreviousVersions, Supports } from "./Sections";

// Only for a core that has required files; the line opens their dialog.
function RequiredFilesRow({ coreId, onOpen }: { coreId: string; onOpen: () => void }) {
  const { t } = useTranslation("core_info");
  const files = useAtomValue(RequiredFileInfoSelectorFamily(coreId));
  if (files.length === 0) return null;
  return (
    <FactRow label={t("required_files")}>
      <RequiredFilesLine coreId={coreId} onOpen={onOpen} />
    </FactRow>
  );
}

function InputsAndSettings({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const [open, setOpen] = useState<"inputs" | "settings" | null>(null);
  const close = () => setOpen(null);
  return (
    <div className="core-details__buttons">
      <button type="button" className="core-page__inputs" onClick={() => setOpen("inputs")}>
        {t("inputs")}
      </button>
      <button type="button" className="core-page__settings" onClick={() => setOpen("settings")}>
        {t("settings")}
      </button>
      {open === "inputs" && <InputsDialog coreId={coreId} onClose={close} />}
      {open === "settings" && <SettingsDialog coreId={coreId} onClose={close} />}
    </div>
  );
}

export function InstalledCore({ coreId, onRequiredFiles }: { coreId: string; onRequiredFiles: () => void }) {
  const { t } = useTranslation("core_info");
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  const { shortname, description, author, url, date_release, platform_ids } = info.core.metadata;
  const platforms = platform_ids ?? [];
  return (
    <>
      <header className="core-details__header">
        <h1 className="core-details__title">
          {shortname ?? coreId}
          <CoreBadges coreId={coreId} />
        </h1>
        <p className="core-details__id">{coreId}</p>
      </header>
      <ReplacementBanner coreId={coreId} />
      <CardPlatformImage platformId={platforms[0]} className="core-details__image" />
      <AnalogizerNotice coreId={coreId} />
      <FirmwareWarning coreId={coreId} />
      {description && <p className="core-details__description">{description}</p>}
      <dl className="surface core-facts">
        <FactRow label={t("version")}>
          <VersionLine coreId={coreId} />
        </FactRow>
        <FactRow label={t("author")}>
          <InstalledAuthorTag coreId={coreId} author={author} />
        </FactRow>
        <DownloadsFactRow coreId={coreId} />
        {url && (
          <FactRow label={t("url")}>
            <Address address={url} />
          </FactRow>
        )}
        <SponsorRow coreId={coreId} />
        <Quiet
          fallback={
            <FactRow label={t("required_files")}>
              <RequiredFilesLineLoading />
            </FactRow>
          }
        >
          <RequiredFilesRow coreId={coreId} onOpen={onRequiredFiles} />
        </Quiet>
        {date_release && <FactRow label={t("release_date")}>{date_release}</FactRow>}
      </dl>
      <Supports coreId={coreId} />
      <Platforms coreId={coreId} />
      <Plugins coreId={coreId} />
      <InputsAndSettings coreId={coreId} />
      <div className="core-details__sections">
        {platforms.includes("hvpatreon") && (
          <Quiet>
            <AnalogizerConfig coreId={coreId} />
          </Quiet>
        )}
        <AIReport coreId={coreId} />
        <InfoTxt coreId={coreId} />
        <PreviousVersions coreId={coreId} />
        <Details title={t("display_modes_title")}>
          <DisplayModes coreId={coreId} />
        </Details>
      </div>
      <ReleaseHistory coreId={coreId} />
    </>
  );
}
