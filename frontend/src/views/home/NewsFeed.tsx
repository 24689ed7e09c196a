// Recent core releases in a horizontal strip, read again every five minutes
// while shown. With deep links an item opens its core in the Cores view.
import { useAtomValue, useSetAtom } from "jotai";
import { startTransition, Suspense, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ErrorBoundary } from "../../components/errors/ErrorBoundary";
import { Link } from "../../components/Link";
import { useHorizontalWheelScroll } from "../../components/scrolling";
import { useFormats } from "../../i18n/useFormats";
import { RichText } from "../../i18n/RichText";
import { currentViewAtom } from "../../state/currentView";
import { hostsAtom } from "../../state/inventory";
import { NEWS_INTERVAL_MS, newsRefreshAtom, newsSelector } from "./homeSelectors";
import { minutesAgo, type NewsItem } from "./newsFeed";
import "./newsFeed.css";

export function useInterval(action: () => void, ms: number): void {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    const timer = setInterval(() => latest.current(), ms);
    return () => clearInterval(timer);
  }, [ms]);
}

// For the boundary around the feed: its Retry reads the feed again, where
// drawing it again would show the failed read the store keeps.
export function useReadNewsAgain(): () => void {
  const refresh = useSetAtom(newsRefreshAtom);
  return useCallback(() => refresh((n) => n + 1), [refresh]);
}

function LastUpdated({ lastUpdated }: { lastUpdated: Date }) {
  const { t, i18n } = useTranslation("time_ago");
  const [now, setNow] = useState(() => new Date());
  useInterval(() => setNow(new Date()), 500);
  const phrase = minutesAgo(lastUpdated, now, i18n.language) ?? t("less_than_1_min_ago");
  return <RichText i18nKey="news_feed:last_updated" components={{ 1: () => <time dateTime={lastUpdated.toISOString()}>{phrase}</time> }} />;
}

function InventoryLink() {
  const { inventory } = useAtomValue(hostsAtom);
  return <RichText i18nKey="news_feed:updates_from" components={{ 1: <Link href={inventory} /> }} />;
}

type Formats = ReturnType<typeof useFormats>;

function Item({ item, deepLink, formats }: { item: NewsItem; deepLink: boolean; formats: Formats }) {
  const setView = useSetAtom(currentViewAtom);
  const open = () => setView({ view: "Cores", selected: item.coreName });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };
  const linkProps = deepLink ? { role: "link", tabIndex: 0, onClick: open, onKeyDown } : {};
  return (
    <article className={`surface news-feed__item${deepLink ? " news-feed__item--link" : ""}`} {...linkProps}>
      <h3 className="news-feed__title">{item.title}</h3>
      <p className="news-feed__date">
        <time dateTime={item.published.toISOString()}>
          {formats.dateTime(item.published, { dateStyle: "medium" })} · {formats.dateTime(item.published, { timeStyle: "short" })}
        </time>
      </p>
    </article>
  );
}

export function NewsFeed({ deepLinks = false }: { deepLinks?: boolean }) {
  const news = useAtomValue(newsSelector);
  const refresh = useSetAtom(newsRefreshAtom);
  // The strip stays as it is while the feed is read again.
  useInterval(() => startTransition(() => refresh((n) => n + 1)), NEWS_INTERVAL_MS);
  const strip = useRef<HTMLDivElement>(null);
  useHorizontalWheelScroll(strip);
  const formats = useFormats();
  return (
    <section className="news-feed">
      <header className="news-feed__header">
        <h2 className="news-feed__heading">
          <InventoryLink />
        </h2>
        <span className="news-feed__updated">
          <LastUpdated lastUpdated={news.lastUpdated} />
        </span>
      </header>
      <div className="news-feed__strip" ref={strip}>
        {news.items.map((item, index) => (
          <Item key={`${index}:${item.title}`} item={item} deepLink={deepLinks} formats={formats} />
        ))}
      </div>
    </section>
  );
}

// The home view's strip; a failed read shows the error display in its place.
export function HomeNews() {
  const readAgain = useReadNewsAgain();
  return (
    <ErrorBoundary onRetry={readAgain}>
      <Suspense fallback={<div className="news-feed news-feed--loading" />}>
        <NewsFeed deepLinks />
      </Suspense>
    </ErrorBoundary>
  );
}
