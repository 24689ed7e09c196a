// The news strip's items and the "Last updated" phrase.
import type { NewsFeedItem } from "../../bridge/records";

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

const englishRelative = new Intl.RelativeTimeFormat("en", { numeric: "always" });

// Whole minutes once a minute has passed; null for the first minute, which
// the texts say in the user's language.
export function minutesAgo(lastUpdated: Date, now: Date): string | null {
  const seconds = Math.round((lastUpdated.getTime() - now.getTime()) / 1000);
  if (seconds >= -60) return null;
  return englishRelative.format(Math.ceil(seconds / 60), "minute");
}
