/*
 * Turns the text of FTP replies into values, with no input or output of its own. ReplyAssembler is
 * fed one line at a time until it answers Done or Malformed. The finished text then goes to
 * parse_passive_address or parse_modification_ms, which search it for the first run of digits that
 * fits, since servers word the rest freely. Input that does not fit comes back as an Error.
 */
#include "features/mister_saves_sync/ftp_reply.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "support/card_path.h"

namespace tessary::mister_saves_sync {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: isalnum is undefined for negative values, which a plain char holds for
// non-ASCII bytes where char is signed.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool has_code(std::string_view line) {
  return line.size() >= 3 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the very end of the year; January and
  // February belong to the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Days before the month, with March as month 0: April gives (153 * 1 + 2) / 5 = 31, May gives
  // 308 / 5 = 61.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For 2000-03-01 the
  // era is 5 and day_of_era 0, so the result is 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; parse_modification_ms tests that first.
unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The caller must have checked that the range lies inside `digits` and holds only digits, since a
// from_chars failure is not reported and would give 0.
int number_at(std::string_view digits, size_t at, size_t length) {
  int value = 0;
  std::from_chars(digits.data() + at, digits.data() + at + length, value);
  return value;
}

// The first run of exactly 14 digits with no word character on either side.
std::optional<std::string_view> timestamp_word(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (!is_digit(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    const bool word_before = at > 0 && is_word_char(text[at - 1]);
    const bool word_after = end < text.size() && is_word_char(text[end]);
    if (end - at == 14 && !word_before && !word_after) return text.substr(at, 14);
    // Skips the whole run, so 14 digits are never cut out of a longer number.
    at = end;
  }
  return std::nullopt;
}

}  // namespace

Error invalid_response(const FtpReply& reply) {
  return Error::message(fmt::format("Invalid response: [{}] {}", reply.code, lossy_utf8(reply.text)));
}

Error invalid_syntax() { return Error::message("Response contains an invalid syntax"); }

ReplyAssembler::Step ReplyAssembler::add_line(std::string_view line) {
  if (!started_) {
    // "220" alone, "220 text" and "220-text" may open a reply; "2201" may not.
    if (!has_code(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return Step::Malformed;
    started_ = true;
    code_text_ = std::string(line.substr(0, 3));
    reply_.code = number_at(line, 0, 3);
    reply_.text = std::string(line.size() > 4 ? line.substr(4) : std::string_view());
    return line.size() > 3 && line[3] == '-' ? Step::NeedMore : Step::Done;
  }
  // Only the opening code followed by a space or nothing ends the reply. "220-Hello" then "220
  // Ready" gives "Hello\nReady"; a line in between is kept whole, even when it begins with another
  // code.
  const bool last = line.starts_with(code_text_) && (line.size() == 3 || line[3] == ' ');
  reply_.text += '\n';
  reply_.text += last ? (line.size() > 4 ? line.substr(4) : std::string_view()) : line;
  return last ? Step::Done : Step::NeedMore;
}

std::expected<PassiveAddress, Error> parse_passive_address(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected(Error::message(fmt::format("Invalid address: {}", lossy_utf8(text))));
  };
  for (size_t start = 0; start < text.size(); ++start) {
    // Starts only at the first digit of a number, so that "1192" is never read as "192".
    if (!is_digit(text[start]) || (start > 0 && is_digit(text[start - 1]))) continue;
    std::array<unsigned, 6> values{};
    size_t at = start;
    size_t taken = 0;
    for (; taken < values.size(); ++taken) {
      const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), values[taken]);
      const auto length = static_cast<size_t>(end - (text.data() + at));
      // Over three digits is refused even when the value is small, as in "0001".
      if (error != std::errc() || length > 3 || values[taken] > 255) break;
      at += length;
      if (taken + 1 == values.size()) break;
      if (at >= text.size() || text[at] != ',') break;
      ++at;
    }
    if (taken + 1 != values.size() || (at < text.size() && is_digit(text[at]))) continue;
    PassiveAddress address;
    for (size_t i = 0; i < 4; ++i) address.host[i] = static_cast<uint8_t>(values[i]);
    // The port comes high byte first: 195,80 is 195 * 256 + 80 = 50000.
    address.port = static_cast<uint16_t>(values[4] * 256 + values[5]);
    return address;
  }
  return invalid();
}

std::expected<uint64_t, Error> parse_modification_ms(std::string_view text) {
  const auto word = timestamp_word(text);
  if (!word) return std::unexpected(invalid_syntax());
  const int year = number_at(*word, 0, 4);
  const auto month = static_cast<unsigned>(number_at(*word, 4, 2));
  const auto day = static_cast<unsigned>(number_at(*word, 6, 2));
  const int hour = number_at(*word, 8, 2);
  const int minute = number_at(*word, 10, 2);
  const int second = number_at(*word, 12, 2);
  // The month is tested before the day because days_in_month relies on it. Refusing years before
  // 1970 keeps `seconds` from being negative, which the cast to uint64_t below needs.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::unexpected(invalid_syntax());
  }
  const int64_t seconds = days_from_civil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second;
  return static_cast<uint64_t>(seconds) * 1000;
}

}  // namespace tessary::mister_saves_sync
