// The add dialog's check of an address: the shape of a repository address of
// the code-hosting site, then the repository's newest release and its assets.
import { outsideFetch, pageHosts } from "../../bridge/services";
import { formatDateTime, pageLanguage } from "../../i18n/formats";

export type Release = { tag_name: string; published_at?: string | null; created_at?: string | null; assets: { name: string }[] };

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Owner and repository of an address on `host`, or null for anything else.
export function parseRepositoryAddress(address: string, host: string): { owner: string; repo: string } | null {
  const pattern = new RegExp(`^(?:https?://)?(?:www\\.)?${escape(host)}/([a-z0-9-]+)/([a-z0-9_.-]+)/?$`, "i");
  const match = pattern.exec(address.trim());
  return match ? { owner: match[1], repo: match[2] } : null;
}

const when = (release: Release) => Date.parse(release.published_at ?? release.created_at ?? "") || 0;

export class RateLimitError extends Error {}

async function get(url: string, headers: Record<string, string>): Promise<Response> {
  const response = await outsideFetch(url, { headers: { Accept: "application/vnd.github+json", ...headers } });
  const remaining = response.headers.get("x-ratelimit-remaining");
  const reset = response.headers.get("x-ratelimit-reset");
  if (remaining !== null && Number(remaining) < 1 && reset !== null) {
    throw new RateLimitError(`GitHub rate limit reached, retry after ${formatDateTime(new Date(Number(reset) * 1000), pageLanguage())}`);
  }
  return response;
}

// Newest first. The token is sent when there is one; a 403 is asked once more without it.
export async function repositoryReleases(owner: string, repo: string, headers: Record<string, string>): Promise<Release[]> {
  const url = `${(await pageHosts()).code_hosting_api}/repos/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}/releases`;
  let response = await get(url, headers);
  if (response.status === 403 && "Authorization" in headers) response = await get(url, {});
  if (!response.ok) throw new Error(`${url} answered ${response.status}`);
  const releases = (await response.json()) as Release[];
  return [...releases].sort((a, b) => when(b) - when(a));
}

export const hasPluginAssets = (release: Release | undefined) =>
  !!release && ["plugin.wasm", "plugin.json"].every((name) => release.assets.some((asset) => asset.name === name));
