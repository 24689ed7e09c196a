/*
 * Makes temporary entries under random names and removes the ones left behind. A TemporaryFolder
 * comes from create and deletes its folder in the destructor, while remove_stale_temporaries walks
 * a folder, picks entries by their name and removes those last modified before a given time. The
 * two sides meet in kTemporaryPrefix, which temporary_name writes and is_temporary_name looks for.
 */
#include "support/temporary_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/folder_walk.h"
#include "support/random_name.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRandomLength = 12;

// Taken while the program's statics are set up, before any work begins.
const std::chrono::system_clock::time_point kRunStarted = std::chrono::system_clock::now();

std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Unlinks a stale temporary entry of `folder_fd`; a folder goes with its content.
bool remove_if_stale(int folder_fd, const std::string& path, const char* name,
                     std::chrono::system_clock::time_point older_than) {
  struct stat info {};
  // A link is judged by its own time, not by that of what it points to, and it is the link that
  // gets unlinked below.
  if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // An entry modified exactly at the limit stays.
  if (modified_at(info) >= older_than) return false;
  if (S_ISDIR(info.st_mode)) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
  }
  return ::unlinkat(folder_fd, name, 0) == 0;
}

}  // namespace

std::string temporary_name(std::string_view label) {
  if (label.empty()) return fmt::format("{}{}", kTemporaryPrefix, random_alphanumeric(kRandomLength));
  return fmt::format("{}{}-{}", kTemporaryPrefix, label, random_alphanumeric(kRandomLength));
}

bool is_temporary_name(std::string_view name) { return name.starts_with(kTemporaryPrefix); }

std::chrono::system_clock::time_point run_started() { return kRunStarted; }

std::expected<TemporaryFolder, Error> TemporaryFolder::create(const fs::path& parent, std::string_view label) {
  // A taken name only costs another try with fresh random characters; any other mkdir error ends
  // the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = parent / temporary_name(label);
    if (::mkdir(candidate.c_str(), 0700) == 0) return TemporaryFolder(std::move(candidate));
    if (errno != EEXIST) {
      // Saved first, because building the message may change errno.
      const int error = errno;
      return std::unexpected(Error::message(
          fmt::format("Cannot create a temporary folder in {}: {}", parent.string(), Error::io(error).text())));
    }
  }
  return std::unexpected(Error::message("Cannot create a temporary folder: every name tried is taken"));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) {
  // The destructor takes an empty path to mean that there is no folder to remove, so the
  // moved-from object must not keep its path.
  other.path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

size_t remove_stale_temporaries(const fs::path& folder, bool recursive,
                                std::chrono::system_clock::time_point older_than,
                                const std::function<bool()>& keep_going) {
  constexpr size_t kEntriesBetweenChecks = 512;
  size_t removed = 0;
  size_t seen = 0;
  walk_folder(folder, [&](const WalkEntry& entry) {
    // Entries are counted only when keep_going is given, and it is asked at entry 512, 1024 and so
    // on, before that entry is handled.
    if (keep_going && ++seen % kEntriesBetweenChecks == 0 && !keep_going()) return WalkStep::Stop;
    if (!is_temporary_name(entry.name)) return recursive ? WalkStep::Continue : WalkStep::SkipFolder;
    const std::string name(entry.name);
    if (remove_if_stale(entry.folder_fd, std::string(entry.path), name.c_str(), older_than)) ++removed;
    // A temporary folder is ours whole: nothing in it is looked at on its own.
    return WalkStep::SkipFolder;
  });
  return removed;
}

}  // namespace tessary
