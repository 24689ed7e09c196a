#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::news_feed {

// What the news list keeps of one feed entry.
struct FeedEntry {
  std::optional<std::string> title;
  std::optional<std::string> content;  // the body of the full content
  std::optional<int64_t> published;    // milliseconds since the Unix epoch
  std::vector<std::string> categories;  // the terms, in feed order
};

// The entries of an RSS 2.0 or Atom document, in feed order; nothing when
// the bytes are not such a feed. Entities are never expanded and no DTD is
// read: a document with an internal DTD subset is refused.
std::optional<std::vector<FeedEntry>> parse_feed(std::string_view bytes);

}  // namespace tessary::news_feed
