/*
 * Turns the date texts of RSS and Atom feeds into UTC milliseconds. Each parser runs a Cursor over
 * the text once, left to right, fills a DateTime piece by piece and gives up at the first piece
 * that does not fit. The readers check characters and digit counts, while most calendar and clock
 * ranges are left to to_millis, which both parsers call last. So 31 April gets through the parser
 * and is refused there.
 */
#include "features/news_feed/feed_dates.h"

#include <array>
#include <cctype>
#include <string>

namespace tessary::news_feed {

namespace {

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  year -= month <= 2;
  // Division truncates toward zero, so a negative year is moved down first: January of year 0
  // becomes year -1 and must land in era -1, which keeps year_of_era within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // The term before the day counts the days from 1 March to the start of the month: 0 for March,
  // 31 for April, 61 for May. For 2002-10-02 it is (153 * 7 + 2) / 5 = 214, so day_of_year is 215.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // 2002-10-02 gives 5 * 146097 + 945 - 719468 = 11962.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so it must be 1 to 12; to_millis tests that before it calls.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

struct DateTime {
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
  int offset_minutes = 0;  // east of UTC
};

std::optional<int64_t> to_millis(const DateTime& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  // A leap second (60) is kept as the second after 59.
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  // The offset is east of UTC, so it is taken away: 10:00 at -05:00 is 15:00 UTC.
  const int64_t seconds = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
                          int64_t{t.offset_minutes} * 60;
  return seconds * 1000 + t.millisecond;
}

// Reads text left to right; every reader fails without moving on a mismatch.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  void skip_spaces() {
    while (!done() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(char c) {
    if (done() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take_any_of(std::string_view chars, char& out) {
    if (done() || chars.find(text_[at_]) == std::string_view::npos) return false;
    out = text_[at_++];
    return true;
  }
  // Exactly `min` to `max` digits.
  bool digits(size_t min, size_t max, int64_t& out, size_t* count = nullptr) {
    size_t taken = 0;
    int64_t value = 0;
    // Stops at max even when more digits follow: with max 4, 20021 reads as 2002 and the 1 is left
    // for the next reader.
    while (taken < max && at_ + taken < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_ + taken]))) {
      value = value * 10 + (text_[at_ + taken] - '0');
      ++taken;
    }
    if (taken < min) return false;
    at_ += taken;
    out = value;
    if (count) *count = taken;
    return true;
  }
  void skip_digits() {
    while (!done() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  std::string_view word() {
    const size_t start = at_;
    while (!done() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<unsigned> month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string key = lower(name);
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (key == kMonths[i]) return i + 1;
  }
  return std::nullopt;
}

// Named zones of RFC 822; the military letters carry no reliable offset and count as UTC.
std::optional<int> named_zone_minutes(std::string_view name) {
  struct Zone {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Zone, 11> kZones = {{{"ut", 0}, {"utc", 0}, {"gmt", 0}, {"est", -5}, {"edt", -4},
                                                   {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8},
                                                   {"pdt", -7}}};
  const std::string key = lower(name);
  for (const auto& zone : kZones) {
    if (key == zone.name) return zone.hours * 60;
  }
  // A single letter is a military zone. J names none and is refused, as is a missing zone, which
  // arrives here as an empty key.
  if (key.size() == 1 && key[0] != 'j') return 0;
  return std::nullopt;
}

std::optional<int> rfc822_zone(Cursor& in) {
  char sign = 0;
  if (in.take_any_of("+-", sign)) {
    int64_t hhmm = 0;
    // The four digits are read as one number and split: -0530 is 530, so 5 * 60 + 30 = 330
    // minutes, negated. +0575 is refused for its minutes.
    if (!in.digits(4, 4, hhmm) || hhmm % 100 > 59) return std::nullopt;
    const int minutes = static_cast<int>(hhmm / 100 * 60 + hhmm % 100);
    return sign == '-' ? -minutes : minutes;
  }
  return named_zone_minutes(in.word());
}

}  // namespace

std::optional<int64_t> parse_rfc822_millis(std::string_view text) {
  Cursor in(text);
  DateTime t;
  in.skip_spaces();
  Cursor before_name = in;
  // A leading word must be followed by a comma. It is not compared with the date, so a wrong day
  // name changes nothing.
  if (!in.word().empty()) {
    in.skip_spaces();
    if (!in.take(',')) return std::nullopt;
  } else {
    in = before_name;
  }
  in.skip_spaces();
  int64_t value = 0;
  if (!in.digits(1, 2, value)) return std::nullopt;
  t.day = static_cast<unsigned>(value);
  in.skip_spaces();
  const auto month = month_number(in.word());
  if (!month) return std::nullopt;
  t.month = *month;
  in.skip_spaces();
  size_t year_digits = 0;
  if (!in.digits(2, 4, t.year, &year_digits) || year_digits == 3) return std::nullopt;
  // Two digits are taken as 1950 to 2049: 49 gives 2049 and 50 gives 1950.
  if (year_digits == 2) t.year += t.year < 50 ? 2000 : 1900;
  in.skip_spaces();
  if (!in.digits(1, 2, value)) return std::nullopt;
  t.hour = static_cast<unsigned>(value);
  if (!in.take(':') || !in.digits(2, 2, value)) return std::nullopt;
  t.minute = static_cast<unsigned>(value);
  if (in.take(':')) {
    if (!in.digits(2, 2, value)) return std::nullopt;
    t.second = static_cast<unsigned>(value);
  }
  in.skip_spaces();
  const auto zone = rfc822_zone(in);
  if (!zone) return std::nullopt;
  t.offset_minutes = *zone;
  in.skip_spaces();
  // Text after the zone, such as a comment in parentheses, refuses the whole date.
  if (!in.done()) return std::nullopt;
  return to_millis(t);
}

std::optional<int64_t> parse_rfc3339_millis(std::string_view text) {
  Cursor in(text);
  DateTime t;
  int64_t value = 0;
  char separator = 0;
  // No step of this parser skips spaces, so the caller has to trim the text first.
  if (!in.digits(4, 4, t.year) || !in.take('-') || !in.digits(2, 2, value)) return std::nullopt;
  t.month = static_cast<unsigned>(value);
  if (!in.take('-') || !in.digits(2, 2, value)) return std::nullopt;
  t.day = static_cast<unsigned>(value);
  if (!in.take_any_of("Tt ", separator) || !in.digits(2, 2, value)) return std::nullopt;
  t.hour = static_cast<unsigned>(value);
  if (!in.take(':') || !in.digits(2, 2, value)) return std::nullopt;
  t.minute = static_cast<unsigned>(value);
  if (!in.take(':') || !in.digits(2, 2, value)) return std::nullopt;
  t.second = static_cast<unsigned>(value);
  if (in.take('.')) {
    // Only the first three digits count; the rest are cut off.
    size_t count = 0;
    if (!in.digits(1, 3, value, &count)) return std::nullopt;
    // Scales a short fraction to milliseconds: .25 reads as 25 with count 2 and becomes 250.
    for (; count < 3; ++count) value *= 10;
    t.millisecond = static_cast<unsigned>(value);
    in.skip_digits();
  }
  char zone = 0;
  if (in.take_any_of("Zz", zone)) {
    t.offset_minutes = 0;
  } else if (in.take_any_of("+-", zone)) {
    int64_t hours = 0;
    int64_t minutes = 0;
    if (!in.digits(2, 2, hours) || !in.take(':') || !in.digits(2, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    t.offset_minutes = static_cast<int>(hours * 60 + minutes) * (zone == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return to_millis(t);
}

}  // namespace tessary::news_feed
