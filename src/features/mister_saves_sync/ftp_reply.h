#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary::mister_saves_sync {

// One server reply: its three-digit code and its text, the lines of a
// multi-line reply joined by "\n" with the code prefixes taken off.
struct FtpReply {
  int code = 0;
  std::string text;
};

// "Invalid response: [530] Login incorrect."
Error invalid_response(const FtpReply& reply);
// A reply or a reply's value that cannot be read.
Error invalid_syntax();

// Gathers a reply from the lines of the control connection (without their
// line ends). A multi-line reply ("123-" ... "123 ") ends at the line that
// repeats its code followed by a space or nothing.
class ReplyAssembler {
 public:
  enum class Step { NeedMore, Done, Malformed };
  Step add_line(std::string_view line);
  // The reply once add_line answered Done.
  const FtpReply& reply() const { return reply_; }

 private:
  bool started_ = false;
  std::string code_text_;
  FtpReply reply_;
};

// What a PASV reply announces.
struct PassiveAddress {
  std::array<uint8_t, 4> host{};
  uint16_t port = 0;
};
// The first run of six comma-separated numbers of 0 to 255 in a 227 reply's
// text; anything else is "Invalid address: " and the text.
std::expected<PassiveAddress, Error> parse_passive_address(std::string_view text);

// The time of an MDTM reply in milliseconds since 1970-01-01 UTC: the first
// run of exactly 14 digits standing as a word is YYYYMMDDhhmmss; a fraction
// after it is ignored.
std::expected<uint64_t, Error> parse_modification_ms(std::string_view text);

}  // namespace tessary::mister_saves_sync
