// The home view's notice of a newer release of the application itself; a
// failed read of the releases shows the error display in its place.
import { useAtomValue } from "jotai";
import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { AppVersionSelector } from "../../state/config";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { isNewerVersion } from "../../components/isNewerVersion";
import { Link } from "../../components/Link";
import { useReadReleasesAgain } from "../../state/githubReleases";
import { APP_REPOSITORY, newestAppReleaseSelector } from "./homeSelectors";

function AppUpdateLink() {
  const { t } = useTranslation("about");
  const release = useAtomValue(newestAppReleaseSelector);
  const version = useAtomValue(AppVersionSelector);
  if (!release || !isNewerVersion(release.tag_name, version)) return null;
  return (
    <Link className="home__notice home__notice--update" href={release.html_url}>
      {t("update_available", { version: release.tag_name })}
    </Link>
  );
}

// Retry reads the releases again: drawing them again would show the failed read the store keeps.
export function AppUpdateNotice() {
  const readAgain = useReadReleasesAgain(APP_REPOSITORY);
  return (
    <ErrorBoundary onRetry={readAgain}>
      <Suspense fallback={null}>
        <AppUpdateLink />
      </Suspense>
    </ErrorBoundary>
  );
}
