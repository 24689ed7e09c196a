#include "features/install_files/transfer_throttle.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

using Clock = TransferThrottle::Clock;
using std::chrono::milliseconds;

TEST(TransferThrottle, ShowsTheFirstThenOnePerIntervalAndStepWithWhatWasHeldBack) {
  const Clock::time_point t0{};
  TransferThrottle throttle(100'000);  // a step of 100 bytes
  const struct {
    int at_ms;
    uint64_t bytes;
    std::optional<uint64_t> shown;
  } steps[] = {
      {0, 10, 10},           // the first count at once
      {5, 500, {}},          // too soon
      {16, 50, 550},         // time and step both reached: all held back so far
      {40, 60, {}},          // late enough, below the step
      {41, 40, 100},         // the step reached as well
      {42, 1000, {}},        // too soon again
  };
  for (const auto& step : steps) {
    EXPECT_EQ(throttle.add(step.bytes, t0 + milliseconds(step.at_ms)), step.shown) << step.at_ms;
  }
  EXPECT_EQ(throttle.due(), t0 + milliseconds(41 + 16));
  EXPECT_EQ(throttle.add(0, t0 + milliseconds(57)), 1000u) << "due by time alone";
  EXPECT_EQ(throttle.add(7, t0 + milliseconds(90)), std::nullopt);
  EXPECT_EQ(throttle.due(), std::nullopt) << "below the step only the last count shows it";
  EXPECT_EQ(throttle.flush(), 7u);
  EXPECT_EQ(throttle.flush(), std::nullopt);
}

TEST(TransferThrottle, AnUnknownSizeIsThrottledByTimeAlone) {
  const Clock::time_point t0{};
  TransferThrottle throttle(0);
  EXPECT_EQ(throttle.add(1, t0), 1u);
  EXPECT_EQ(throttle.add(1, t0 + milliseconds(15)), std::nullopt);
  EXPECT_EQ(throttle.add(1, t0 + milliseconds(16)), 2u);
}

}  // namespace
}  // namespace tessary
