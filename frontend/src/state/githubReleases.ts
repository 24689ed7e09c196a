// The releases of a code-hosting repository, newest first, read through its
// REST interface with the user's token when one is stored.
import { atom, useSetAtom } from "jotai";
import { useCallback } from "react";
import { outsideFetch } from "../bridge/services";
import { formatDateTime, pageLanguage } from "../i18n/formats";
import { githubHeadersSelector } from "./localSettings";
import { hostsAtom } from "./inventory";
import { recordFamily } from "./recordFamily";

export type GithubRelease = {
  id: number;
  name: string | null;
  tag_name: string;
  html_url: string;
  body: string | null;
  created_at: string;
  published_at: string;
  draft: boolean;
  prerelease: boolean;
  assets: { name: string; download_count: number }[];
};

export type Repository = { owner: string; repository: string };

type Fetcher = (url: string, init: { headers: Record<string, string> }) => Promise<Response>;

export async function readGithubReleases(
  api: string,
  { owner, repository }: Repository,
  headers: Record<string, string>,
  fetcher: Fetcher = outsideFetch,
): Promise<GithubRelease[]> {
  const url = `${api}/repos/${owner}/${repository}/releases`;
  let response = await fetcher(url, { headers });
  // A token that is refused is not worth failing over: ask once without it.
  if (response.status === 403) response = await fetcher(url, { headers: {} });
  const remaining = Number(response.headers.get("x-ratelimit-remaining") ?? 60);
  if (remaining < 1) {
    const reset = new Date(Number(response.headers.get("x-ratelimit-reset")) * 1000);
    throw new Error(`GitHub rate limit reached, retry after ${formatDateTime(reset, pageLanguage())}`);
  }
  if (!response.ok) throw new Error(`${url} answered ${response.status}`);
  const releases = (await response.json()) as GithubRelease[];
  return [...releases].sort((a, b) => Date.parse(b.published_at) - Date.parse(a.published_at));
}

// Raised to read a repository's releases again: the store keeps a failed read.
const GithubReleasesRefreshFamily = recordFamily((_: Repository) => atom(0));

export const GithubReleasesSelectorFamily = recordFamily((repository: Repository) =>
  atom(async (get) => {
    get(GithubReleasesRefreshFamily(repository));
    return readGithubReleases((await get(hostsAtom)).code_hosting_api, repository, await get(githubHeadersSelector));
  }),
);

// For the Retry of a boundary around what shows a repository's releases.
export function useReadReleasesAgain(repository: Repository): () => void {
  const refresh = useSetAtom(GithubReleasesRefreshFamily(repository));
  return useCallback(() => refresh((n) => n + 1), [refresh]);
}
