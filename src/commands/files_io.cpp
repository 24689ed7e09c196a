#include "commands/files_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "support/log.h"
#include "support/random_name.h"
#include "support/unique_fd.h"

namespace tessary::files {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// A link is replaced where it points, not cut off.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
  const fs::path target = fs::weakly_canonical(file, error);
  return error ? file : target;
}

// A new temporary file beside `target`, hidden so listings skip it.
struct TempFile {
  fs::path path;
  int fd;
};

std::expected<TempFile, Error> create_temp_beside(const fs::path& target, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp =
        target.parent_path() / ("." + target.filename().string() + ".tessary-" + random_alphanumeric(12) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile{temp, fd};
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  return std::unexpected(Error::io(EEXIST));
}

std::expected<void, Error> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, Error> copy_all(int from, int to) {
  std::vector<uint8_t> buffer(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) return {};
    auto written = write_all(to, std::span(buffer.data(), static_cast<size_t>(got)));
    if (!written) return written;
  }
}

// Fills a temporary file beside `file` and renames it over `file`; the
// temporary file is removed on any failure.
std::expected<void, Error> replace_with(const fs::path& file, mode_t mode,
                                        const std::function<std::expected<void, Error>(int)>& fill) {
  const fs::path target = write_target(file);
  if (target.filename().empty()) return std::unexpected(Error::io(EISDIR));
  auto temp = create_temp_beside(target, mode);
  if (!temp) return std::unexpected(temp.error());
  UniqueFd fd(temp->fd);
  const auto fail = [&](int os_error) {
    ::unlink(temp->path.c_str());
    return std::unexpected(Error::io(os_error));
  };

  if (auto filled = fill(fd.get()); !filled) {
    ::unlink(temp->path.c_str());
    return filled;
  }
  // The new content must be on the card before it takes the old one's name.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp->path.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

// The mode of the file being replaced, so that the new content keeps it.
std::optional<mode_t> existing_mode(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  return std::nullopt;
}

// The umask narrows the mode a file is created with; a kept mode must not be.
std::expected<void, Error> set_mode(int fd, std::optional<mode_t> mode) {
  if (mode && ::fchmod(fd, *mode) != 0) return std::unexpected(Error::io(errno));
  return {};
}

}  // namespace

std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::commands::files"); }

bool is_hidden_name(std::string_view name) { return name.starts_with('.'); }

std::expected<void, Error> replace_file_contents(const fs::path& file, std::span<const uint8_t> bytes) {
  const auto kept = existing_mode(write_target(file));
  return replace_with(file, kept.value_or(0666), [&](int fd) -> std::expected<void, Error> {
    if (auto mode = set_mode(fd, kept); !mode) return mode;
    return write_all(fd, bytes);
  });
}

std::expected<void, Error> replace_file_by_copy(const fs::path& source, const fs::path& destination) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(Error::io(errno));
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return std::unexpected(Error::io(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(Error::io(EISDIR));
  const mode_t mode = info.st_mode & 07777;
  return replace_with(destination, mode, [&](int fd) -> std::expected<void, Error> {
    if (auto kept = set_mode(fd, mode); !kept) return kept;
    return copy_all(from.get(), fd);
  });
}

void run_bounded(size_t count, size_t max_threads, const std::function<void(size_t)>& work) {
  const size_t threads = std::min(count, std::max<size_t>(1, max_threads));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

}  // namespace tessary::files
