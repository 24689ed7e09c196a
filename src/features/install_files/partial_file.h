#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "support/atomic_file.h"
#include "support/background_flush.h"
#include "support/error.h"
#include "support/made_folders.h"

namespace tessary {

// A download or copy on its way to its target, which it replaces only once
// it is complete; until then the old file stays as it was. Dropped
// uncommitted, nothing of it remains.
class PartialFile {
 public:
  static std::expected<PartialFile, Error> create_beside(const std::filesystem::path& target);

  std::expected<void, Error> append(std::string_view bytes);
  // May be called from several threads at once for separate ranges.
  std::expected<void, Error> write_at(uint64_t offset, std::string_view bytes) const;
  // Seconds after the Unix epoch; the access time stays.
  std::expected<void, Error> set_modified(uint64_t seconds) const;
  // Flushed to the disk and put in place of the target.
  std::expected<void, Error> commit() &&;

 private:
  explicit PartialFile(AtomicFile file) : file_(std::move(file)) {}

  static constexpr uint64_t kWriteBackStep = 8 << 20;
  static constexpr uint64_t kFlushStep = 64 << 20;

  AtomicFile file_;
  uint64_t appended_ = 0;
  uint64_t flushed_ = 0;
  uint64_t flush_asked_ = 0;
  // After file_, so that it stops before the file closes.
  std::unique_ptr<BackgroundFlush> flush_;
};

}  // namespace tessary
