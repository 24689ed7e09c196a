#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/unique_fd.h"

namespace tessary {

class SealedFile;

// A new file that takes the place of `target` only once it is whole. It is
// written unnamed where the file system allows (O_TMPFILE), else under a
// temporary name of ours beside the target; commit() flushes it, renames it
// onto the target and flushes the folder, so after a crash the target is
// either the old file or the new one. Dropped without commit(), nothing of
// it stays behind. This is the one way our code replaces a file.
class AtomicFile {
 public:
  // `mode` as for open(2), narrowed by the umask. The target's folder must exist.
  static std::expected<AtomicFile, Error> create(const std::filesystem::path& target, mode_t mode = 0666);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  const std::filesystem::path& target() const { return target_; }
  // For fchmod, futimens, sync_file_range and the like; never close it.
  int fd() const { return fd_.get(); }

  std::expected<void, Error> append(std::span<const uint8_t> bytes);
  std::expected<void, Error> append(std::string_view bytes);
  // May run on several threads at once for separate ranges.
  std::expected<void, Error> write_at(uint64_t offset, std::string_view bytes) const;
  // Appends everything `source` has from its current offset on; gives the byte count.
  std::expected<uint64_t, Error> append_from(int source);

  // Flushes the file, puts it in place of the target and flushes the folder.
  std::expected<void, Error> commit() &&;
  // Flushes and closes the file under a temporary name beside the target,
  // for work that puts several files in place only once all are written.
  std::expected<SealedFile, Error> seal() &&;

 private:
  AtomicFile(std::filesystem::path target, UniqueFd folder, UniqueFd fd, std::string temporary)
      : target_(std::move(target)), folder_(std::move(folder)), fd_(std::move(fd)), temporary_(std::move(temporary)) {}
  std::expected<void, Error> name_and_close();

  std::filesystem::path target_;
  UniqueFd folder_;
  UniqueFd fd_;
  std::string temporary_;  // empty while the file has no name
};

// A complete, flushed file waiting beside its target; removed when dropped
// without commit(). It holds no descriptor, so many can wait at once.
class SealedFile {
 public:
  SealedFile(SealedFile&& other) noexcept;
  SealedFile& operator=(SealedFile&&) = delete;
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  ~SealedFile();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  std::expected<void, Error> commit() &&;

 private:
  friend class AtomicFile;
  SealedFile(std::filesystem::path target, std::filesystem::path temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {}

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once committed
};

// The whole content at once.
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                                 mode_t mode = 0666);
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                 mode_t mode = 0666);
// A copy of `source` (links followed; a folder is refused) with the source's
// permission bits that `keep_mode` lets through, set exactly.
std::expected<void, Error> copy_file_atomically(const std::filesystem::path& source,
                                                const std::filesystem::path& target, mode_t keep_mode = 07777);

}  // namespace tessary
