import { describe, expect, it } from "vitest";
import { readGithubReleases } from "../../state/githubReleases";
import { prepareChangelog } from "./changelog";
import { minutesAgo, newsItems } from "./newsFeed";

describe("the change log", () => {
  it.each([
    ["drops the Full Changelog line in any case", "Fixes\n**Full Changelog**: https://x/compare/a...b\nMore", "Fixes\n\nMore"],
    ["keeps a Full Changelog that is not bold", "Full Changelog: kept", "Full Changelog: kept"],
    ["turns an HTML image into a Markdown one", 'see <img width="300" src="https://x/a.png" alt="a">', "see ![](https://x/a.png)"],
    ["takes an unquoted src too", "<IMG src=https://x/b.png>", "![](https://x/b.png)"],
    ["drops the dash before a date", "## v1.2.0 - 2024-05-01", "## v1.2.0 2024-05-01"],
    ["keeps a dash before other text", "- item", "- item"],
    ["removes the first title only", "# Changelog\n# Changelog", "\n# Changelog"],
  ])("%s", (_, text, expected) => {
    expect(prepareChangelog(text)).toBe(expected);
  });
});

describe("the news feed", () => {
  it("takes the core from the third category, and none when there are fewer", () => {
    const items = newsItems([
      { title: "GBA 1.2", link: "", published: 1500, content: "<b>x</b>", categories: ["cores", "update", "Spiritualized.GBA"] },
      { title: "Site news", link: "", published: 0, content: "", categories: ["news"] },
    ]);
    expect(items.map((i) => [i.title, i.coreName, i.published.getTime(), i.type])).toEqual([
      ["GBA 1.2", "Spiritualized.GBA", 1500, "update"],
      ["Site news", null, 0, "update"],
    ]);
  });

  it.each([
    [0, "en", null],
    [60, "en", null],
    [61, "en", "1 minute ago"],
    [120, "en", "2 minutes ago"],
    [121, "en", "2 minutes ago"],
    [3600, "en", "60 minutes ago"],
    [121, "de", "vor 2 Minuten"],
  ])("%i seconds after the fetch reads, in %s, %s", (seconds, language, expected) => {
    const fetched = new Date(1_700_000_000_000);
    expect(minutesAgo(fetched, new Date(fetched.getTime() + seconds * 1000), language)).toBe(expected);
  });
});

describe("the releases of a repository", () => {
  const release = (tag: string, published_at: string) => ({ tag_name: tag, published_at, html_url: `https://x/${tag}` });
  const reply = (status: number, body: unknown, headers: Record<string, string> = {}) =>
    new Response(JSON.stringify(body), { status, headers });
  const repo = { owner: "tessary", repository: "tessary" };

  it("lists newest first, asking again without the token when it is refused", async () => {
    const asked: Record<string, string>[] = [];
    const releases = await readGithubReleases("https://api.test", repo, { Authorization: "Bearer t" }, async (url, { headers }) => {
      expect(url).toBe("https://api.test/repos/tessary/tessary/releases");
      asked.push(headers);
      return asked.length === 1 ? reply(403, {}) : reply(200, [release("v7.9.3", "2024-01-01T00:00:00Z"), release("v7.10.0", "2024-03-01T00:00:00Z")]);
    });
    expect(asked).toEqual([{ Authorization: "Bearer t" }, {}]);
    expect(releases.map((r) => r.tag_name)).toEqual(["v7.10.0", "v7.9.3"]);
  });

  it("fails with the reset time when the allowance is spent", async () => {
    const spent = () => Promise.resolve(reply(200, [], { "x-ratelimit-remaining": "0", "x-ratelimit-reset": "1700000000" }));
    await expect(readGithubReleases("https://api.test", repo, {}, spent)).rejects.toThrow(
      `GitHub rate limit reached, retry after ${new Date(1_700_000_000_000).toLocaleString()}`,
    );
  });
});
