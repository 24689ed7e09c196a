// What the home view reads from outside: the news feed, the sponsor count,
// the change log and the application's own releases; and the card's
// screenshots for the handheld's screen.
import { atom } from "jotai";
import { atomFamily } from "jotai-family";
import { getNewsFeed } from "../../bridge/commands";
import { outsideFetch } from "../../bridge/services";
import { decodeScreenPicture } from "../../device3d/screens/screenPicture";
import { GithubReleasesSelectorFamily, type Repository } from "../../state/githubReleases";
import { hostsAtom } from "../../state/inventory";
import { screenshotsListSelector, SingleScreenshotSelectorFamily } from "../screenshots/screenshotSelectors";
import { newsItems, type News } from "./newsFeed";

export const APP_REPOSITORY: Repository = { owner: "tessary", repository: "tessary" };
export const SPONSORS_PATH = "/tessary/sponsors.json";
export const NEWS_INTERVAL_MS = 300_000;
export const SPONSOR_INTERVAL_MS = 900_000;

// Raised by the timers of whatever shows the value.
export const newsRefreshAtom = atom(0);
export const sponsorRefreshAtom = atom(0);

// The command answers every failed download with an empty list (the reason
// goes to its log): an empty strip under "Last updated" would read as no
// news, so it is a failed read, which shows why in the strip's place. Its
// text stands alone, as a command's failure does: a script stack says nothing here.
export const newsSelector = atom(async (get): Promise<News> => {
  get(newsRefreshAtom);
  const reply = await getNewsFeed();
  if (reply.length === 0) throw `No news could be read from ${(await get(hostsAtom)).news_feed}`;
  return { items: newsItems(reply), lastUpdated: new Date() };
});

// Nothing to count is no failure: the line then reads 0.
export const sponsorCountSelector = atom(async (get) => {
  get(sponsorRefreshAtom);
  try {
    const response = await outsideFetch(`${(await get(hostsAtom)).maker_pages}${SPONSORS_PATH}`);
    if (!response.ok) return 0;
    const { count } = (await response.json()) as { count?: unknown };
    return typeof count === "number" && Number.isFinite(count) ? count : 0;
  } catch {
    return 0;
  }
});

// Read once per run.
export const changelogSelector = atom(async (get) => {
  const { owner, repository } = APP_REPOSITORY;
  const url = `${(await get(hostsAtom)).code_hosting_raw}/${owner}/${repository}/main/CHANGELOG.md`;
  const response = await outsideFetch(url);
  if (!response.ok) throw new Error(`${url} answered ${response.status}`);
  return response.text();
});

export const newestAppReleaseSelector = atom(async (get) => (await get(GithubReleasesSelectorFamily(APP_REPOSITORY)))[0] ?? null);

export const sponsorPageSelector = atom(async (get) => `${(await get(hostsAtom)).code_hosting}/sponsors/${APP_REPOSITORY.owner}`);

// The Screenshots view's readers, so both views share one read of the card.
export const screenshotNamesSelector = atom(async (get) =>
  (await get(screenshotsListSelector)).filter((name) => name.toLowerCase().endsWith(".png")),
);

// A picture for the handheld's screen; read again when the file changes.
export const ScreenshotPictureFamily = atomFamily((name: string) =>
  atom(async (get) => decodeScreenPicture((await get(SingleScreenshotSelectorFamily(name))).file)),
);
