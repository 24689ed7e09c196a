// The page of a core that is only in the inventory: what the inventory and
// the code host say of it.
import { useAtomValue } from "jotai";
import { useTranslation } from "react-i18next";
import { Tip } from "../../../components/Tip";
import { hostsAtom, InventoryCoreSelectorFamily, PlatformInventoryImageSelectorFamily } from "../../../state/inventory";
import { latestReleaseDate, latestVersion, mainPlatformId, type InventoryCore as Core } from "../../../state/inventoryRules";
import { RemoteImage } from "../../../components/RemoteImage";
import { CoreBadges } from "../CoreItemParts";
import { releaseRepository } from "./coreFiles";
import { Address, DownloadsFactRow, FactRow, SponsorRow } from "./Facts";
import { AnalogizerNotice } from "./Notices";
import { ReleaseHistory } from "./ReleaseHistory";
import { AIReport, PreviousVersions } from "./Sections";

function RepositoryRow({ core }: { core: Core }) {
  const { t } = useTranslation("core_info");
  const { code_hosting } = useAtomValue(hostsAtom);
  const repository = releaseRepository(core);
  if (!repository) return null;
  const address = `${code_hosting}/${encodeURIComponent(repository.owner)}/${encodeURIComponent(repository.repository)}`;
  return (
    <FactRow label={t("url")}>
      <Address address={address} />
    </FactRow>
  );
}

export function InventoryCore({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  const platformId = mainPlatformId(core ?? undefined);
  const image = useAtomValue(PlatformInventoryImageSelectorFamily(platformId ?? ""));
  if (!core) {
    return (
      <div className="core-details__missing">
        <Tip warning>{t("not_in_inventory", { coreName: coreId })}</Tip>
      </div>
    );
  }
  const date = latestReleaseDate(core);
  return (
    <>
      <header className="core-details__header">
        <h1 className="core-details__title">
          {platformId ?? coreId}
          <CoreBadges coreId={coreId} />
        </h1>
        <p className="core-details__id">{coreId}</p>
      </header>
      <RemoteImage src={image} className="core-details__image" />
      <AnalogizerNotice coreId={coreId} />
      <dl className="surface core-facts">
        <RepositoryRow core={core} />
        <DownloadsFactRow coreId={coreId} />
        <FactRow label={t("version")}>{latestVersion(core)}</FactRow>
        <SponsorRow coreId={coreId} />
        {date && <FactRow label={t("release_date")}>{date}</FactRow>}
      </dl>
      <div className="core-details__sections">
        <AIReport coreId={coreId} />
        <PreviousVersions coreId={coreId} />
      </div>
      <ReleaseHistory coreId={coreId} />
    </>
  );
}
