// The news strip's items and the "Last updated" phrase.
import type { NewsFeedItem } from "../../bridge/records";
import { formatMinutesAgo } from "../../i18n/formats";

export type NewsItem = {
  title: string;
  content: string;
  published: Date;
  // The core the item is about, when its categories name one.
  coreName: string | null;
  type: "update";
  link: string;
};

export type News = { items: NewsItem[]; lastUpdated: Date };

export function newsItems(reply: readonly NewsFeedItem[]): NewsItem[] {
  return reply.map((item) => ({
    title: item.title,
    content: item.content,
    published: new Date(item.published),
    coreName: item.categories[2] ?? null,
    type: "update",
    link: item.link,
  }));
}

// Whole minutes once a minute has passed, in the interface's language; null
// for the first minute, which the texts say.
export function minutesAgo(lastUpdated: Date, now: Date, language: string | undefined): string | null {
  const seconds = Math.round((lastUpdated.getTime() - now.getTime()) / 1000);
  if (seconds >= -60) return null;
  return formatMinutesAgo(-Math.ceil(seconds / 60), language);
}
