#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessary::news_feed {

// Milliseconds since 1970-01-01 00:00:00 UTC, or nothing for a text that is
// not such a date.

// RFC 822 / 2822, as RSS writes dates: "Wed, 02 Oct 2002 13:00:00 GMT"
// (day name and seconds optional; numeric zones and the named US zones).
std::optional<int64_t> parse_rfc822_millis(std::string_view text);

// RFC 3339, as Atom writes dates: "2002-10-02T10:00:00.25-05:00"; a
// fraction is cut off at the millisecond.
std::optional<int64_t> parse_rfc3339_millis(std::string_view text);

}  // namespace tessary::news_feed
