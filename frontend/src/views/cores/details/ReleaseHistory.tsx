// The core's releases on the code host, newest first: the newest shown, the
// others behind "Show previous releases"; each body opens on a click.
import { useAtomValue } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { bemClass } from "../../../components/bem";
import { ErrorBoundary } from "../../../components/errors/ErrorBoundary";
import { Loader } from "../../../components/Loader";
import { SafeMarkdown } from "../../../components/SafeMarkdown";
import { useFormats } from "../../../i18n/useFormats";
import { useReadReleasesAgain, type GithubRelease, type Repository } from "../../../state/githubReleases";
import { InventoryCoreSelectorFamily } from "../../../state/inventory";
import { CoreReleasesSelectorFamily, releaseRepository } from "./coreFiles";

function Release({ release }: { release: GithubRelease }) {
  const { dateTime } = useFormats();
  const [open, setOpen] = useState(false);
  const created = new Date(release.created_at);
  return (
    <article className="surface release" data-release={release.tag_name}>
      <header className="release__header">
        <h3 className="release__title">
          {release.tag_name}
          {release.name ? ` - ${release.name}` : ""}
        </h3>
        <time className="release__date" dateTime={release.created_at}>
          {Number.isNaN(created.getTime()) ? release.created_at : dateTime(created)}
        </time>
      </header>
      {release.body && (
        <div
          className={bemClass("release", "body", { open })}
          role="button"
          tabIndex={0}
          aria-expanded={open}
          onClick={() => setOpen(true)}
          onKeyDown={(event) => (event.key === "Enter" || event.key === " ") && setOpen(true)}
        >
          <SafeMarkdown className="release-notes" text={release.body} />
        </div>
      )}
    </article>
  );
}

function Releases({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const releases = useAtomValue(CoreReleasesSelectorFamily(coreId));
  const [showAll, setShowAll] = useState(false);
  if (releases.length === 0) return null;
  const shown = showAll ? releases : releases.slice(0, 1);
  return (
    <>
      {shown.map((release) => (
        <Release key={release.id} release={release} />
      ))}
      {!showAll && releases.length > 1 && (
        <button type="button" className="release-history__more" onClick={() => setShowAll(true)}>
          {t("releases.show_previous")}
        </button>
      )}
    </>
  );
}

// Retry reads the releases again: drawing them again would show the failed read the store keeps.
function ReleasesInPlace({ coreId, repository }: { coreId: string; repository: Repository }) {
  const readAgain = useReadReleasesAgain(repository);
  return (
    <ErrorBoundary onRetry={readAgain}>
      <Suspense fallback={<Loader height={120} />}>
        <Releases coreId={coreId} />
      </Suspense>
    </ErrorBoundary>
  );
}

function History({ coreId }: { coreId: string }) {
  const { t } = useTranslation("core_info");
  const core = useAtomValue(InventoryCoreSelectorFamily(coreId));
  const repository = releaseRepository(core);
  if (!repository) return null;
  return (
    <section className="core-details__section release-history">
      <h2 className="core-details__section-title">{t("releases.release_history")}:</h2>
      <ReleasesInPlace coreId={coreId} repository={repository} />
    </section>
  );
}

// Nothing for a core the inventory does not know, or while it cannot be read.
export function ReleaseHistory({ coreId }: { coreId: string }) {
  return (
    <ErrorBoundary silent>
      <Suspense fallback={null}>
        <History coreId={coreId} />
      </Suspense>
    </ErrorBoundary>
  );
}
