/*
 * Downloads the news feed and turns its entries into the items of the page. The address from
 * feed_url goes through http::fetch_all with a size limit, the body through parse_feed, and
 * to_item fills the gaps of each entry with defaults. A failure at any of these steps gives an
 * empty list, so a caller cannot tell it from a feed without entries.
 */
#include "features/news_feed/news_feed.h"

#include <fmt/format.h>

#include <cstdio>

#include "features/news_feed/feed_parser.h"
#include "support/http_client.h"

namespace tessary::news_feed {

namespace {

// Far above any real feed; a larger body is refused rather than held.
constexpr size_t kMaxFeedBytes = size_t{16} << 20;

void print_download_failure(const std::string& url, const std::string& reason) {
  fmt::print("Error downloading from {}: ({})\n", url, reason);
  // Standard output is buffered when it goes to a pipe or file, so without the flush the line
  // could appear much later.
  std::fflush(stdout);
}

NewsFeedItem to_item(FeedEntry entry) {
  NewsFeedItem item;
  item.title = entry.title.value_or("Unknown");
  item.published = entry.published.value_or(0);
  item.content = entry.content.value_or("");
  item.categories = std::move(entry.categories);
  return item;
}

}  // namespace

std::string feed_url(const std::string& feed_site, int64_t now_millis) {
  return fmt::format("{}/analogue-pocket/feed.xml?cache_bust={}", feed_site, now_millis);
}

std::vector<NewsFeedItem> fetch_news_feed(const std::string& feed_site, int64_t now_millis) {
  const std::string url = feed_url(feed_site, now_millis);
  http::Request request;
  request.url = url;
  auto fetched = http::fetch_all(request, kMaxFeedBytes);
  if (!fetched) {
    print_download_failure(url, fetched.error().text());
    return {};
  }
  const auto& [response, body] = *fetched;
  if (response.status != 200) {
    print_download_failure(url, response.status_text());
    return {};
  }
  auto entries = parse_feed(body);
  if (!entries) return {};
  std::vector<NewsFeedItem> items;
  items.reserve(entries->size());
  for (auto& entry : *entries) items.push_back(to_item(std::move(entry)));
  return items;
}

}  // namespace tessary::news_feed
