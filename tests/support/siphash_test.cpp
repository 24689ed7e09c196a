/*
 * Checks siphash13 against fixed results, then checks that SipHasher13 gives the same hash when
 * the input arrives in pieces or as an integer.
 */
#include "support/siphash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessary {
namespace {

// Bytes 0, 1, 2 and so on; the leading zero byte is kept because std::string stores its length.
std::string counting_bytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Reference values of SipHash-1-3 with both keys 0.
TEST(SipHash13, MatchesKnownVectorsWithZeroKeys) {
  // The hash works on 8-byte words, so the lengths cover less than a word, whole words (8 and 64)
  // and words with a remainder (11 and 15).
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"a", 0x407448d2b89b1813ULL},
      {counting_bytes(8), 0xead411e67ebe2eeaULL},
      {counting_bytes(15), 0xf30eb725bb91c9eaULL},
      {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
      {"hello world", 0xb1b1f2e707e4ac8aULL},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(siphash13(bytes), expected) << bytes.size() << " bytes";
}

TEST(SipHash13, PiecesHashLikeTheWhole) {
  const std::string bytes = counting_bytes(64);
  SipHasher13 hasher;
  // The cuts fall at 3 and 16: the first piece leaves a word unfinished, the second completes it
  // and fills another, and the third starts on a word boundary.
  hasher.write(std::string_view(bytes).substr(0, 3));
  hasher.write(std::string_view(bytes).substr(3, 13));
  hasher.write(std::string_view(bytes).substr(16));
  EXPECT_EQ(hasher.finish(), siphash13(bytes));

  SipHasher13 words;
  // The integer counts as its eight bytes with the lowest first, 00 to 07, the same as
  // counting_bytes(8).
  words.write_u64(0x0706050403020100ULL);
  EXPECT_EQ(words.finish(), siphash13(counting_bytes(8)));
}

}  // namespace
}  // namespace tessary
