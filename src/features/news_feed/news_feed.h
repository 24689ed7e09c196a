#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/json_record.h"

namespace tessary::news_feed {

// One news item as the page shows it.
struct NewsFeedItem {
  std::string title;  // "Unknown" for an entry without one
  std::string link;   // always empty: the page does not link out
  int64_t published = 0;  // milliseconds since the Unix epoch; 0 for an entry without a date
  std::string content;
  std::vector<std::string> categories;
  friend bool operator==(const NewsFeedItem&, const NewsFeedItem&) = default;
};
TESSARY_RECORD(NewsFeedItem, title, link, published, content, categories)

// The feed's address on `feed_site` (a base URL) with a query that differs
// every millisecond, so no cache between here and the host answers it.
std::string feed_url(const std::string& feed_site, int64_t now_millis);

// Downloads and parses the feed. Any failure gives an empty list: a failed
// download is printed with its reason, a document that is not a feed is not.
std::vector<NewsFeedItem> fetch_news_feed(const std::string& feed_site, int64_t now_millis);

}  // namespace tessary::news_feed
