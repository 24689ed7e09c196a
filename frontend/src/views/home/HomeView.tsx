// The first view after a card is opened: the product's name and version,
// the handheld in the card's colours showing the card's screenshots, the
// update notices, the sponsor line and the news of core releases.
import { useAtomValue, useSetAtom, useStore } from "jotai";
import { loadable } from "jotai/utils";
import { startTransition, Suspense, useCallback, useEffect, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { AppVersionSelector } from "../../state/config";
import { Device } from "../../components/Device";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Link } from "../../components/Link";
import { RandomScreenshotScreen } from "../../device3d/screens/RandomScreenshotScreen";
import { StaticScreen } from "../../device3d/screens/StaticScreen";
import { currentViewAtom } from "../../state/currentView";
import { updateAvailableSelector } from "../firmware/firmwareSelectors";
import { AllPlatformImagesSelector } from "../platforms/platformSelectors";
import { AppUpdateNotice } from "./AppUpdateNotice";
import { Changelog } from "./Changelog";
import {
  ScreenshotPictureFamily,
  screenshotNamesSelector,
  SPONSOR_INTERVAL_MS,
  sponsorCountSelector,
  sponsorPageSelector,
  sponsorRefreshAtom,
} from "./homeSelectors";
import { HomeNews, useInterval } from "./NewsFeed";
import "./home.css";

// Three decimals each, from -1 to 1: how far the pointer is from the middle.
export function tiltOf(rect: { width: number; height: number }, x: number, y: number) {
  const halfWidth = rect.width / 2;
  const halfHeight = rect.height / 2;
  return { x: ((halfWidth - x) / halfWidth).toFixed(3), y: ((halfHeight - y) / halfHeight).toFixed(3) };
}

function Title() {
  const { t } = useTranslation("about");
  const version = useAtomValue(AppVersionSelector);
  const lean = (event: PointerEvent<HTMLHeadingElement>) => {
    const heading = event.currentTarget;
    const box = heading.getBoundingClientRect();
    const { x, y } = tiltOf(box, event.clientX - box.left, event.clientY - box.top);
    heading.style.setProperty("--x", x);
    heading.style.setProperty("--y", y);
  };
  return (
    <div className="home__title-row">
      <h1 className="home__title" onPointerMove={lean}>
        {t("app_name")}
      </h1>
      <span className="home__version">v{version}</span>
    </div>
  );
}

function FirmwareLink() {
  const { t } = useTranslation("about");
  const version = useAtomValue(updateAvailableSelector);
  const setView = useSetAtom(currentViewAtom);
  if (!version) return null;
  return (
    <button type="button" className="home__notice home__notice--firmware" onClick={() => setView({ view: "Firmware", selected: null })}>
      {t("new_firmware", { version })}
    </button>
  );
}

const GiftIcon = () => (
  <svg className="icon" width={16} height={16} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <rect x="2" y="6" width="12" height="3" rx="0.8" />
    <path d="M3 9v4.2c0 .4.3.8.8.8h8.4c.5 0 .8-.4.8-.8V9M8 6v8M8 6C7 4 4.5 3 4.5 4.6 4.5 6 8 6 8 6Zm0 0c1-2 3.5-3 3.5-1.4C11.5 6 8 6 8 6Z" />
  </svg>
);

function SponsorLine({ onWhatsNew }: { onWhatsNew: () => void }) {
  const { t } = useTranslation("about");
  const count = useAtomValue(sponsorCountSelector);
  const page = useAtomValue(sponsorPageSelector);
  const refresh = useSetAtom(sponsorRefreshAtom);
  useInterval(() => startTransition(() => refresh((n) => n + 1)), SPONSOR_INTERVAL_MS);
  return (
    <div className="home__sponsor">
      <button type="button" className="home__whats-new" onClick={onWhatsNew}>
        <GiftIcon /> {t("whats_new")}
      </button>
      <Link className="home__sponsor-link" href={page}>
        {t("sponsor_link", { count })}
      </Link>
    </div>
  );
}

// Read outside the model's drawing surface, which gets plain props only.
const screenshotNamesLoadable = loadable(screenshotNamesSelector);

function HomeDevice() {
  const store = useStore();
  const names = useAtomValue(screenshotNamesLoadable);
  const load = useCallback((name: string) => store.get(ScreenshotPictureFamily(name)), [store]);
  const screen =
    names.state === "hasData" ? <RandomScreenshotScreen names={names.data} loadScreenshot={load} /> : <StaticScreen />;
  return <Device className="home__device" colours="card" move="back-and-forth" screenMaterial={screen} />;
}

export default function HomeView() {
  const [changelogOpen, setChangelogOpen] = useState(false);
  const store = useStore();
  // The views opened next find the platform images already read.
  useEffect(() => {
    void Promise.resolve(store.get(AllPlatformImagesSelector)).catch(() => undefined);
  }, [store]);
  return (
    <div className="home">
      <section className="home__top">
        <div className="home__intro">
          <Suspense fallback={<div className="home__title-row" />}>
            <Title />
          </Suspense>
          <div className="home__notices">
            {/* A firmware list that cannot be read shows nothing. */}
            <ErrorBoundary silent>
              <Suspense fallback={null}>
                <FirmwareLink />
              </Suspense>
            </ErrorBoundary>
            <AppUpdateNotice />
          </div>
          <Suspense fallback={<div className="home__sponsor" />}>
            <SponsorLine onWhatsNew={() => setChangelogOpen(true)} />
          </Suspense>
        </div>
        <HomeDevice />
      </section>
      <div className="home__news">
        <HomeNews />
      </div>
      {changelogOpen && <Changelog onClose={() => setChangelogOpen(false)} />}
    </div>
  );
}
