// The downloads row: the latest release's count, the count of all releases
// and a small chart of how each release did while it was the latest.
import { useAtomValue } from "jotai";
import { useTranslation } from "react-i18next";
import { prereleaseOwnerPrefixSetting } from "../../../state/localSettings";
import { InventoryCoreSelectorFamily } from "../../../state/inventory";
import { latestVersion } from "../../../state/inventoryRules";
import { CoreReleasesSelectorFamily } from "./coreFiles";
import { CHART_HEIGHT, CHART_WIDTH, downloadBars, downloadCounts, versionTag } from "./downloads";
import type { GithubRelease } from "../../../state/githubReleases";

function Chart({ releases }: { releases: GithubRelease[] }) {
  const { t } = useTranslation("core_info");
  const bars = downloadBars(releases, Date.now());
  if (bars.length === 0) return null;
  return (
    <svg className="download-chart" width={CHART_WIDTH} height={CHART_HEIGHT} viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} role="img">
      <line className="download-chart__axis" x1={0} x2={CHART_WIDTH} y1={CHART_HEIGHT - 0.5} y2={CHART_HEIGHT - 0.5} />
      {bars.map((bar) => (
        <rect
          key={bar.tag}
          className="download-chart__bar"
          x={bar.x}
          y={CHART_HEIGHT - 1 - bar.height}
          width={bar.width}
          height={bar.height}
          data-tag={bar.tag}
        >
          <title>{t("download_bar_title", { release: bar.tag, count: bar.count, days: Math.round(bar.daysAsLatest) })}</title>
        </rect>
      ))}
    </svg>
  );
}

// A row of the facts list; nothing while the core has no releases to count.
export function DownloadsRow({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  const releases = useAtomValue(CoreReleasesSelectorFamily(coreId));
  const { value: prefix } = useAtomValue(prereleaseOwnerPrefixSetting);
  const counts = downloadCounts(releases, core?.repository?.owner ?? "", prefix ?? "");
  if (!counts) return null;
  return (
    <>
      <dt>{t("download_count")}</dt>
      <dd className="core-facts__downloads">
        <span className="core-facts__download-counts">
          <span className="core-facts__download-latest">{t("download_latest", { count: counts.latest, tag: versionTag(latestVersion(core ?? undefined)) })}</span>
          <span className="core-facts__download-total">{t("download_total", { count: counts.total })}</span>
        </span>
        <Chart releases={releases} />
      </dd>
    </>
  );
}
