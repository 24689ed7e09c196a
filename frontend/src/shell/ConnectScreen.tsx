// Shown while no card is open: the turning handheld, the button that asks
// for the card's folder and, under it, the news of core releases (its items
// lead nowhere: there is no Cores view to open yet).
import { useAtomValue } from "jotai";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { openPocket } from "../bridge/commands";
import { Device } from "../components/Device";
import { InlineErrorBoundary } from "../components/errors/InlineErrorBoundary";
import { Tip } from "../components/Tip";
import { NewsFeed, useReadNewsAgain } from "../views/home/NewsFeed";
import { connectByHand, failedConnectAttemptsAtom } from "./connection";

function NewsUnavailable({ message, onRetry }: { message: string; onRetry: () => void }) {
  const { t } = useTranslation("error");
  return (
    <div className="connect__news-error" role="status">
      <span className="connect__news-message">{message}</span>
      <button type="button" onClick={onRetry}>
        {t("retry")}
      </button>
    </div>
  );
}

export function ConnectScreen() {
  const { t } = useTranslation("app");
  const failed = useAtomValue(failedConnectAttemptsAtom);
  const [asking, setAsking] = useState(false);
  const readNewsAgain = useReadNewsAgain();

  const connect = async () => {
    setAsking(true);
    try {
      await connectByHand(openPocket);
    } finally {
      setAsking(false);
    }
  };

  return (
    <div className="connect">
      <div className="connect__panel">
        <h1 className="connect__title">{t("app_name")}</h1>
        <Device className="connect__device" colours="random" move="spin" />
        {failed > 0 && (
          <div className="connect__tip">
            <Tip warning>{t("not_pocket_tip")}</Tip>
          </div>
        )}
        <button type="button" className="connect__button button--primary" disabled={asking} onClick={() => void connect()}>
          {t("connect_button")}
        </button>
        <div className="connect__news">
          {/* Offline, the feed says why in its place, small: the button stays what the screen is for. */}
          <InlineErrorBoundary
            onRetry={readNewsAgain}
            fallback={(message, retry) => <NewsUnavailable message={message} onRetry={retry} />}
          >
            <Suspense fallback={<div className="news-feed news-feed--loading" />}>
              <NewsFeed />
            </Suspense>
          </InlineErrorBoundary>
        </div>
      </div>
    </div>
  );
}
