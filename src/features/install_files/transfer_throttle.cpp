/*
 * Holds byte counts back until both the time and the step since the last shown one are reached.
 */
#include "features/install_files/transfer_throttle.h"

#include <utility>

namespace tessary {

std::optional<uint64_t> TransferThrottle::add(uint64_t bytes, Clock::time_point now) {
  held_ += bytes;
  // With 5,000,000 expected bytes step_ is 5000, so 4999 held bytes wait however late it is.
  if (shown_any_ && (now - last_shown_ < kInterval || held_ < step_)) return std::nullopt;
  shown_any_ = true;
  last_shown_ = now;
  return std::exchange(held_, 0);
}

std::optional<uint64_t> TransferThrottle::flush() {
  if (held_ == 0) return std::nullopt;
  return std::exchange(held_, 0);
}

std::optional<TransferThrottle::Clock::time_point> TransferThrottle::due() const {
  if (held_ == 0 || held_ < step_) return std::nullopt;
  return last_shown_ + kInterval;
}

}  // namespace tessary
