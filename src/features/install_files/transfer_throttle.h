#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessary {

// Decides which byte counts of a transfer reach the page: the first, then at
// most one per 16 ms and per 0.1 % of the transfer, and the last. Counts held
// back are handed out with the next one shown, so every count shown is exact.
class TransferThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{16};

  // `expected_bytes`: the transfer's size; 0 when unknown (time alone then decides).
  explicit TransferThrottle(uint64_t expected_bytes) : step_(expected_bytes / 1000) {}

  // Counts `bytes`; gives the bytes to show now (this count and all held
  // back), or nothing while they are held back.
  std::optional<uint64_t> add(uint64_t bytes, Clock::time_point now);
  // The transfer ended: gives the bytes still held back, if any.
  std::optional<uint64_t> flush();
  // When held-back bytes are due although nothing else arrives.
  std::optional<Clock::time_point> due() const;

 private:
  uint64_t step_;
  uint64_t held_ = 0;
  bool shown_any_ = false;
  Clock::time_point last_shown_;
};

}  // namespace tessary
