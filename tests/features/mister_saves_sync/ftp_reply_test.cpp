/*
 * Checks the two FTP reply parsers without a network: parse_modification_ms for times and
 * parse_passive_address for data addresses. Both tests run a table of reply texts, given without
 * their status code, and compare either the parsed value or the exact error.
 */
#include "features/mister_saves_sync/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::mister_saves_sync {
namespace {

TEST(FtpReplyTest, ModificationTimesAreTheFirstFourteenDigitWordInUtc) {
  struct Case {
    std::string text;
    std::optional<uint64_t> ms;  // none: "Response contains an invalid syntax"
  };
  // Fractions are cut off and not rounded, so .999999 still gives second 05. Words of another
  // length are skipped and the search goes on, but a word of fourteen digits must also be a real
  // date and time from 1970 on.
  const std::vector<Case> cases = {
      {"20240102030405", 1'704'164'645'000},
      {"20240102030405.123", 1'704'164'645'000},
      {"20240102030405.999999 UTC", 1'704'164'645'000},
      {"File time 19700101000000", 0},
      {"20240229235959", 1'709'251'199'000},  // a leap day
      {"12 20240102030405", 1'704'164'645'000},
      {"202401020304050 20240102030406", 1'704'164'646'000},  // fifteen digits are no time
      {"x20240102030405", std::nullopt},
      {"2024010203040", std::nullopt},
      {"20230229000000", std::nullopt},
      {"20241301000000", std::nullopt},
      {"20240100000000", std::nullopt},
      {"20240102240000", std::nullopt},
      {"20240102236000", std::nullopt},
      {"19691231235959", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ms = parse_modification_ms(c.text);
    // Tests whether a value is present, not whether it is nonzero, so the epoch case with 0 counts
    // as a success.
    if (c.ms) {
      ASSERT_TRUE(ms.has_value()) << c.text << ": " << ms.error().text();
      EXPECT_EQ(*ms, *c.ms) << c.text;
    } else {
      ASSERT_FALSE(ms.has_value()) << c.text << " read as " << *ms;
      EXPECT_EQ(ms.error().text(), "Response contains an invalid syntax");
    }
  }
}

TEST(FtpReplyTest, PassiveAddressesAreSixNumbersWithOrWithoutParentheses) {
  struct Case {
    std::string text;
    std::string host;  // "" : the address cannot be read
    uint16_t port;
  };
  // The last two numbers form the port, high byte first: 156 * 256 + 64 = 40000. A number above
  // 255 or fewer than six numbers make the address unreadable.
  const std::vector<Case> cases = {
      {"Entering Passive Mode (192,168,1,20,156,64).", "192.168.1.20", 40000},
      {"Entering Passive Mode 10,0,0,1,0,21", "10.0.0.1", 21},
      {"=127,0,0,1,255,255", "127.0.0.1", 65535},
      {"Entering Passive Mode (1,2,3)", "", 0},
      {"Entering Passive Mode (256,0,0,1,4,1)", "", 0},
      {"Entering Passive Mode (1,2,3,4,5,1000)", "", 0},
      {"Entering Passive Mode", "", 0},
  };
  for (const auto& c : cases) {
    auto address = parse_passive_address(c.text);
    if (c.host.empty()) {
      ASSERT_FALSE(address.has_value()) << c.text;
      EXPECT_EQ(address.error().text(), "Invalid address: " + c.text);
      continue;
    }
    ASSERT_TRUE(address.has_value()) << c.text << ": " << address.error().text();
    const auto& h = address->host;
    EXPECT_EQ(std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." +
                  std::to_string(h[3]),
              c.host);
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace tessary::mister_saves_sync
