// Rows of a core's facts list that both pages show, each absent when it has
// nothing to say.
import { useAtomValue } from "jotai";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link, webAddress } from "../../../components/Link";
import { InventoryCoreSelectorFamily } from "../../../state/inventory";
import { DownloadsRow } from "./DownloadChart";
import { Quiet } from "./Quiet";
import { sponsorValues } from "./rules";

export function FactRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

// A web address as a link, anything else as plain text.
export function Address({ address }: { address: string }) {
  const web = webAddress(address);
  return web ? <Link href={web}>{web}</Link> : <span>{address}</span>;
}

function Sponsor({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  const funding = core?.repository?.funding;
  if (!funding) return null;
  const values = sponsorValues(funding);
  if (values.length === 0) return null;
  return (
    <FactRow label={t("sponsor")}>
      <span className="core-facts__list">
        {values.map((value) => (
          <Address key={value} address={value} />
        ))}
      </span>
    </FactRow>
  );
}

export function SponsorRow({ coreId }: { coreId: string }) {
  return (
    <Quiet>
      <Sponsor coreId={coreId} />
    </Quiet>
  );
}

export function DownloadsFactRow({ coreId }: { coreId: string }) {
  return (
    <Quiet>
      <DownloadsRow coreId={coreId} />
    </Quiet>
  );
}
