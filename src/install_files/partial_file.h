#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary {

// A new file beside its target that takes the target's place only once it is
// complete; until then the old file stays as it was. Dropped uncommitted, it
// is removed.
class PartialFile {
 public:
  static std::expected<PartialFile, Error> create_beside(const std::filesystem::path& target);
  ~PartialFile();
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::expected<void, Error> append(std::string_view bytes);
  // May be called from several threads at once for separate ranges.
  std::expected<void, Error> write_at(uint64_t offset, std::string_view bytes) const;
  // Seconds after the Unix epoch; the access time stays.
  std::expected<void, Error> set_modified(uint64_t seconds) const;
  // Flushed to the disk, closed and renamed onto the target.
  std::expected<void, Error> commit();

 private:
  PartialFile(std::filesystem::path target, std::filesystem::path path, int fd)
      : target_(std::move(target)), path_(std::move(path)), fd_(fd) {}

  static constexpr uint64_t kWriteBackStep = 8 << 20;

  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t appended_ = 0;
  uint64_t flushed_ = 0;
};

// The folders made for a target's parent, so that work that comes to nothing
// can take them away again.
class MadeFolders {
 public:
  // Creates every missing level of the target's parent folder.
  static std::expected<MadeFolders, Error> for_target(const std::filesystem::path& target);
  // Removes the made folders that are still empty, deepest first.
  void remove_empty() const;

 private:
  std::vector<std::filesystem::path> made_;  // deepest last
};

}  // namespace tessary
