/*
 * Checks TRY, which yields the value of a std::expected or makes the enclosing function return its
 * error. Small functions that use it sit above the test that calls them, and most take a flag that
 * picks the success or the failure path. The cases cover plain, void, move-only and shared values,
 * and an error that changes its type on the way.
 */
#include "support/error.h"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tessary {
namespace {

std::expected<int, Error> number_or_error(bool ok, int value) {
  if (!ok) return std::unexpected(Error::message("no number"));
  return value;
}

std::expected<void, Error> done_or_error(bool ok) {
  if (!ok) return std::unexpected(Error::io(2));
  return {};
}

// Each step that ran leaves its mark, so that a test sees where an error stopped the caller.
std::expected<int, Error> sum_of_two(bool first_ok, bool second_ok, std::vector<std::string>& steps) {
  const int first = TRY(number_or_error(first_ok, 2));
  steps.push_back("first");
  const int second = TRY(number_or_error(second_ok, 3));
  steps.push_back("second");
  return first + second;
}

TEST(Try, YieldsTheValueOrReturnsTheFirstErrorAtOnce) {
  struct Case {
    bool first_ok;
    bool second_ok;
    std::vector<std::string> steps;
  };
  // In the third case the 2 arrives and "first" is recorded before the second call fails, so the
  // lone mark shows that the return came between the two steps.
  for (const Case& c : {Case{true, true, {"first", "second"}}, Case{false, true, {}}, Case{true, false, {"first"}}}) {
    std::vector<std::string> steps;
    auto sum = sum_of_two(c.first_ok, c.second_ok, steps);
    EXPECT_EQ(steps, c.steps);
    if (c.first_ok && c.second_ok) {
      ASSERT_TRUE(sum.has_value());
      EXPECT_EQ(*sum, 5);
    } else {
      ASSERT_FALSE(sum.has_value());
      EXPECT_EQ(sum.error().text(), "no number");
    }
  }
}

std::expected<std::string, Error> after_void_step(bool ok) {
  TRY(done_or_error(ok));
  return "went on";
}

TEST(Try, PassesAVoidExpectedOnAndItsErrorBack) {
  EXPECT_EQ(after_void_step(true).value(), "went on");
  auto failed = after_void_step(false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
  EXPECT_EQ(failed.error().os_error(), 2);
}

std::expected<std::unique_ptr<int>, Error> owned(bool ok) {
  if (!ok) return std::unexpected(Error::message("nothing owned"));
  return std::make_unique<int>(7);
}

std::expected<int, Error> read_owned(bool ok) {
  // A unique_ptr cannot be copied, so this compiles only because TRY moves the value out of the
  // temporary.
  std::unique_ptr<int> value = TRY(owned(ok));
  return *value;
}

TEST(Try, MovesAMoveOnlyValueOutOfATemporary) {
  EXPECT_EQ(read_owned(true).value(), 7);
  EXPECT_EQ(read_owned(false).error().text(), "nothing owned");
}

// A named expected is read, not emptied: the caller may still look at it.
std::expected<std::shared_ptr<int>, Error> share_twice(const std::expected<std::shared_ptr<int>, Error>& shared) {
  std::shared_ptr<int> copy = TRY(shared);
  return copy;
}

TEST(Try, CopiesTheValueOfANamedExpected) {
  const std::expected<std::shared_ptr<int>, Error> shared = std::make_shared<int>(4);
  auto copy = share_twice(shared);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, *shared);
  // The owners are shared and the returned copy; the local pointer in share_twice was moved into
  // the result and adds no third.
  EXPECT_EQ(shared->use_count(), 2);
}

// The error converts to the caller's error type as std::unexpected's does.
std::expected<int, std::string> with_text_error(bool ok) {
  const std::expected<int, const char*> raw = ok ? std::expected<int, const char*>(9) : std::unexpected("raw text");
  // On failure the addition is not reached and the const char* becomes the caller's std::string;
  // otherwise 9 + 1 gives 10.
  return TRY(raw) + 1;
}

TEST(Try, ConvertsTheErrorToTheCallersErrorType) {
  EXPECT_EQ(with_text_error(true).value(), 10);
  EXPECT_EQ(with_text_error(false).error(), "raw text");
}

}  // namespace
}  // namespace tessary
