#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::turbo_downloads {

// Both ends included.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Ranges are at least this long, so that small files take one request.
inline constexpr uint64_t kMinRangeLength = 0x80000;

// `length` cut into consecutive ranges of length / parts bytes (at least
// kMinRangeLength), the last taking the rest; none for an empty file.
std::vector<ByteRange> split_into_ranges(uint64_t length, unsigned parts);

// What the ranges of one file share. The callbacks are called from several
// threads at once.
struct RangedDownload {
  std::string url;
  // The whole file's length: a range that is the whole file may be answered
  // with 200 and the file.
  uint64_t length = 0;
  // Stores a block of the file at its offset.
  std::function<std::expected<void, Error>(uint64_t offset, std::string_view block)> write_at;
  // Bytes just received, counted once even when a range is resumed.
  std::function<void(uint64_t count)> on_bytes;
  const std::atomic<bool>* cancel = nullptr;
  // Waiting for a response, and each wait for body data, fails after this.
  std::chrono::milliseconds timeout{30000};
};

// Attempts of one range after its first, for every kind of failure together.
inline constexpr unsigned kMaxRangeRetries = 10;

// Fetches one range, resuming from the first missing byte after a time-out,
// a broken body or an early end. Gives the range's CRC-32.
std::expected<uint32_t, Error> download_range(const RangedDownload& download, ByteRange range);

// Fetches every range in parallel on the shared data-parallel pool. Gives
// the ranges' CRC-32 values in range order, or the first error; after an
// error no further range starts, and those running end by themselves.
std::expected<std::vector<uint32_t>, Error> download_ranges_parallel_blocking(const std::vector<ByteRange>& ranges,
                                                                              const RangedDownload& download);

}  // namespace tessary::turbo_downloads
