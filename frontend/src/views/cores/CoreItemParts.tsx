// Pieces the items of both lists share: the badges, the version line, the
// images and the tags of a core.
import { useAtomValue } from "jotai";
import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { CoreAuthorImageSelectorFamily, ImageFileSelectorFamily } from "../../state/deviceImages";
import { CoreInfoSelectorFamily } from "../../state/readers";
import { PLATFORM_IMAGE } from "../../formats/deviceImage";
import { useFormats } from "../../i18n/useFormats";
import { TessaryConfigSelector } from "../../state/config";
import { replacementsAtom, shownAIReportAtom, UpdateAvailableSelectorFamily } from "../../state/inventory";
import { aiScore } from "../../state/inventoryRules";
import { aiBadgeOpacity, isAnalogizer } from "./coresLogic";
import { QuietBoundary } from "./QuietBoundary";

// The cards read the whole report and the whole replacement list, both read
// once for every card: a card coming into sight draws at once instead of
// waiting on an atom of its own. The texts are made only for a badge or a
// marker that shows: most cards have none, and a keystroke mounts many cards.
function AIBadge({ coreId }: { coreId: string }) {
  const { hide_ai_score } = useAtomValue(TessaryConfigSelector);
  const score = aiScore(useAtomValue(shownAIReportAtom), coreId);
  if (hide_ai_score === true || score <= 0) return null;
  return <AIBadgeMark score={score} />;
}

function AIBadgeMark({ score }: { score: number }) {
  const { number } = useFormats();
  return (
    <span className="core-item__badge core-item__badge--ai" style={{ opacity: aiBadgeOpacity(score) }} title={`AI ${number(score, { style: "percent", maximumFractionDigits: 0 })}`}>
      AI
    </span>
  );
}

export function CoreBadges({ coreId }: { coreId: string }) {
  return (
    <span className="core-item__badges">
      {isAnalogizer(coreId) && <span className="core-item__badge core-item__badge--analogizer">Analogizer</span>}
      <QuietBoundary>
        <Suspense fallback={null}>
          <AIBadge coreId={coreId} />
        </Suspense>
      </QuietBoundary>
    </span>
  );
}

function UpdateMarkers({ coreId }: { coreId: string }) {
  const update = useAtomValue(UpdateAvailableSelectorFamily(coreId));
  const replacement = useAtomValue(replacementsAtom).get(coreId);
  if (!update && !replacement) return null;
  return <Markers update={update} replacement={replacement} />;
}

function Markers({ update, replacement }: { update: string | null; replacement: string | undefined }) {
  const { t } = useTranslation("version");
  return (
    <>
      {update && (
        <span className="core-item__update" title={t("update_alt", { version: update })} data-update={update}>
          <span className="core-item__marker" aria-hidden="true">↑</span>
          {update}
        </span>
      )}
      {replacement && (
        <span className="core-item__replaced" title={t("replaced_alt", { core: replacement })} data-replacement={replacement}>
          <span className="core-item__marker" aria-hidden="true">⇄</span>
          {t("replaced")}
        </span>
      )}
    </>
  );
}

// The installed version; beside it the update and the replacement, once the inventory knows them.
export function VersionLine({ coreId }: { coreId: string }) {
  const info = useAtomValue(CoreInfoSelectorFamily(coreId));
  return (
    <span className="core-item__version">
      <span className="core-item__version-text">{info.core.metadata.version}</span>
      <QuietBoundary>
        <Suspense fallback={null}>
          <UpdateMarkers coreId={coreId} />
        </Suspense>
      </QuietBoundary>
    </span>
  );
}

const platformImageQuery = (platformId: string) => ({
  path: `Platforms/_images/${platformId}.bin`,
  width: PLATFORM_IMAGE.WIDTH,
  height: PLATFORM_IMAGE.HEIGHT,
});

function CardImage({ platformId, className }: { platformId: string; className: string }) {
  const url = useAtomValue(ImageFileSelectorFamily(platformImageQuery(platformId)));
  // Decoded off the main thread, so a row scrolled into sight does not hold up its frame.
  return <img className={className} src={url} alt="" decoding="async" />;
}

// The platform's picture from the card; an empty frame while it loads or when it cannot be read.
export function CardPlatformImage({
  platformId,
  className = "core-item__image",
}: {
  platformId: string | undefined;
  className?: string;
}) {
  const frame = <span className={`${className} ${className}--empty`} />;
  if (!platformId) return frame;
  return (
    <QuietBoundary fallback={frame}>
      <Suspense fallback={frame}>
        <CardImage platformId={platformId} className={className} />
      </Suspense>
    </QuietBoundary>
  );
}

function CardAuthorIcon({ coreId }: { coreId: string }) {
  const url = useAtomValue(CoreAuthorImageSelectorFamily(coreId));
  return <img className="core-item__author-icon" src={url} alt="" width={36} height={36} decoding="async" />;
}

// The core's icon from the card and its author's name from core.json.
export function InstalledAuthorTag({ coreId, author }: { coreId: string; author: string | undefined }) {
  const blank = <span className="core-item__author-icon core-item__author-icon--empty" />;
  return (
    <span className="core-item__author">
      <QuietBoundary fallback={blank}>
        <Suspense fallback={blank}>
          <CardAuthorIcon coreId={coreId} />
        </Suspense>
      </QuietBoundary>
      <span className="core-item__author-name">{author}</span>
    </span>
  );
}
