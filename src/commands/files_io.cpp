#include "commands/files_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "support/atomic_file.h"
#include "support/log.h"

namespace tessary::files {

namespace fs = std::filesystem;

namespace {

// A link is replaced where it points, not cut off.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
  const fs::path target = fs::weakly_canonical(file, error);
  return error ? file : target;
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
  const fs::path target = write_target(file);
  if (target.filename().empty()) return std::unexpected(Error::io(EISDIR));
  const auto kept = existing_mode(target);
  auto replacement = TRY(AtomicFile::create(target, kept.value_or(0666)));
  if (auto mode = set_mode(replacement.fd(), kept); !mode) return mode;
  if (auto written = replacement.append(bytes); !written) return written;
  return std::move(replacement).commit();
}

std::expected<void, Error> replace_file_by_copy(const fs::path& source, const fs::path& destination) {
  const fs::path target = write_target(destination);
  if (target.filename().empty()) return std::unexpected(Error::io(EISDIR));
  return copy_file_atomically(source, target);
}

}  // namespace tessary::files
