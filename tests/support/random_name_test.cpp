/*
 * Checks that random_alphanumeric returns names of the asked length, made of letters and digits
 * alone, that its whole alphabet is used, and that names do not repeat across calls or threads.
 */
#include "support/random_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <thread>

namespace tessary {
namespace {

// Compares plain ranges because std::isalnum depends on the locale and is undefined for negative
// char values.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

TEST(RandomAlphanumeric, HasTheAskedLengthAndOnlyLettersAndDigits) {
  // Length 0 must give an empty string; the character check passes trivially there.
  for (const std::size_t length : {0, 1, 6, 8, 12, 200}) {
    const std::string name = random_alphanumeric(length);
    EXPECT_EQ(name.size(), length);
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), is_ascii_alphanumeric)) << name;
  }
}

TEST(RandomAlphanumeric, DrawsFromAllSixtyTwoCharacters) {
  std::set<char> seen;
  // 12000 draws leave any one of the 62 characters out with odds far below one in 10^80.
  for (int i = 0; i < 1000; ++i) {
    for (const char c : random_alphanumeric(12)) seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 62u);
}

TEST(RandomAlphanumeric, NamesDifferBetweenCallsAndBetweenThreads) {
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) names.insert(random_alphanumeric(12));
  std::string first_in_thread_a;
  std::string first_in_thread_b;
  // Two new threads each draw their first name, which would come out equal if every thread began
  // from the same seed.
  std::thread a([&] { first_in_thread_a = random_alphanumeric(12); });
  std::thread b([&] { first_in_thread_b = random_alphanumeric(12); });
  a.join();
  b.join();
  names.insert(first_in_thread_a);
  names.insert(first_in_thread_b);
  // 100 names from this thread and one from each new thread; a set drops repeats, so a single
  // clash would leave fewer than 102.
  EXPECT_EQ(names.size(), 102u);
}

}  // namespace
}  // namespace tessary
