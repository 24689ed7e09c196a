#include "features/install_files/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "support/card_path.h"

namespace tessary {

namespace fs = std::filesystem;

std::expected<PartialFile, Error> PartialFile::create_beside(const fs::path& target) {
  if (!target.has_filename()) return std::unexpected(Error::message("No file name in " + plain_path(target)));
  auto file = TRY(AtomicFile::create(target, 0644));
  return PartialFile(std::move(file));
}

std::expected<void, Error> PartialFile::append(std::string_view bytes) {
  if (auto written = file_.append(bytes); !written) return written;
  appended_ += bytes.size();
  // Starting the write-back as the data comes keeps the flush at commit short.
  if (appended_ - flushed_ >= kWriteBackStep) {
    (void)::sync_file_range(file_.fd(), static_cast<off_t>(flushed_), static_cast<off_t>(appended_ - flushed_),
                            SYNC_FILE_RANGE_WRITE);
    flushed_ = appended_;
  }
  // The disk's own cache is flushed as the data comes too, so that the flush
  // at commit is short on a disk that flushes slowly.
  if (appended_ - flush_asked_ >= kFlushStep) {
    if (!flush_) flush_ = std::make_unique<BackgroundFlush>(file_.fd());
    flush_->request();
    flush_asked_ = appended_;
  }
  return {};
}

std::expected<void, Error> PartialFile::write_at(uint64_t offset, std::string_view bytes) const {
  return file_.write_at(offset, bytes);
}

std::expected<void, Error> PartialFile::set_modified(uint64_t seconds) const {
  if (seconds > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) {
    return std::unexpected(Error::message(fmt::format("Modification time {} is out of range", seconds)));
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(file_.fd(), times) != 0) return std::unexpected(Error::io(errno));
  return {};
}

std::expected<void, Error> PartialFile::commit() && {
  if (flush_) TRY(flush_->finish());
  return std::move(file_).commit();
}

}  // namespace tessary
