/*
 * Turns folders of saves and of backup archives into lists of entries holding time, CRC-32 and
 * path. Both listings get the modification time first and pass it to the checksum, which may come
 * from the shared cache. Saves are collected by walking the tree and then hashed in parallel,
 * while backups are handled one by one. A file that cannot be dated or hashed fails its listing
 * instead of being dropped from it.
 */
#include "saves_zip/save_listing.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <thread>

#include "support/card_path.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

Error failure(std::string_view what, const fs::path& path, const Error& cause) {
  return Error::message(fmt::format("{} {}: {}", what, quoted_path(path), cause.text()));
}

// Entries hold the time as 32-bit whole seconds, so 4294967295 still passes and 4294967296 is
// refused instead of wrapping round to 0. The fraction of a second is dropped.
std::expected<uint32_t, Error> recordable_mtime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(failure("Cannot read", path, Error::io(errno)));
  const auto seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(
        Error::message(fmt::format("The modification time of {} lies outside 1970 to 2106", quoted_path(path))));
  }
  return static_cast<uint32_t>(seconds);
}

std::expected<uint32_t, Error> checksum(const fs::path& path, uint32_t mtime,
                                        const std::shared_ptr<SharedHashCache>& cache) {
  auto crc = crc32_for_file(path, mtime, cache);
  if (!crc) return std::unexpected(failure("Cannot hash", path, crc.error()));
  return *crc;
}

// Calls work(i) for every index on up to one thread per processor.
template <class Work>
void run_on_threads(size_t count, Work work) {
  // hardware_concurrency may answer 0, hence the minimum of one. Three files on eight processors
  // start three threads, and no files start none.
  const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  // Declared after the counter so that it is destroyed first: the jthread destructors join, which
  // keeps the counter and the work alive for every thread and means all work is done on return.
  std::vector<std::jthread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // Each fetch of the shared counter hands out an index once, so no two threads work on the
      // same item.
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

}  // namespace

std::expected<SaveFileEntry, Error> save_file_entry_for(const fs::path& file, const fs::path& root,
                                                        const std::shared_ptr<SharedHashCache>& cache) {
  // The time comes before the hash because the checksum lookup takes it along with the path.
  auto mtime = recordable_mtime(file);
  if (!mtime) return std::unexpected(mtime.error());
  auto crc = checksum(file, *mtime, cache);
  if (!crc) return std::unexpected(crc.error());

  // With root "/tmp/a", the file "/tmp/a/b/x.sav" becomes "/b/x.sav". A root ending in "/" would
  // lose the leading slash, and a file outside the root keeps its whole path.
  const std::string& file_text = file.native();
  const std::string& root_text = root.native();
  if (!is_valid_utf8(file_text) || !is_valid_utf8(root_text)) {
    return std::unexpected(Error::message(fmt::format("The path {} is not valid UTF-8", quoted_path(file))));
  }
  // Only the leading root is cut: a folder below that repeats the root's
  // text keeps its name.
  std::string below = file_text.starts_with(root_text) ? file_text.substr(root_text.size()) : file_text;
  return SaveFileEntry{*mtime, *crc, std::move(below)};
}

std::expected<std::vector<SaveFileEntry>, Error> list_save_files(const fs::path& root,
                                                                 const std::shared_ptr<SharedHashCache>& cache) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The kinds come from the folder listing when it gives them: no metadata read per entry.
    std::error_code kind_error;
    // Links are tested first because is_regular_file follows them and would accept a link to a
    // file.
    if (it->is_symlink(kind_error) || kind_error) continue;
    if (!it->is_regular_file(kind_error) || kind_error) continue;
    files.push_back(it->path());
  }

  // One slot per file, filled by index: the threads need no lock, and the walk order survives
  // whichever finishes first.
  std::vector<std::optional<std::expected<SaveFileEntry, Error>>> results(files.size());
  run_on_threads(files.size(), [&](size_t i) { results[i] = save_file_entry_for(files[i], root, cache); });

  std::vector<SaveFileEntry> entries;
  entries.reserve(results.size());
  // With several failures, the one earliest in walk order is returned, not the one that happened
  // first.
  for (auto& result : results) {
    if (!*result) return std::unexpected(result->error());
    entries.push_back(std::move(**result));
  }
  return entries;
}

std::expected<std::vector<SaveFileEntry>, Error> list_backup_zips(const fs::path& folder,
                                                                  const std::shared_ptr<SharedHashCache>& cache) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::vector<SaveFileEntry>{};
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::unexpected(failure("Cannot list the backup folder", folder, Error::io(error)));

  std::vector<SaveFileEntry> backups;
  // An error while reading further entries ends the listing with what was found.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) {
      return std::unexpected(Error::message(fmt::format("The file name {} is not valid UTF-8", quoted_text(name))));
    }
    // The marker may stand anywhere in the name, so a renamed archive with a prefix still counts.
    if (name.find(kBackupMarker) == std::string::npos) continue;
    const fs::path path = folder / name;
    auto mtime = recordable_mtime(path);
    if (!mtime) return std::unexpected(mtime.error());
    auto crc = checksum(path, *mtime, cache);
    if (!crc) return std::unexpected(crc.error());
    // Here the path field is the bare file name, without the leading "/" that saves carry.
    backups.push_back({*mtime, *crc, name});
  }
  return backups;
}

// Nothing is removed here after a failure; the folder and its clean-up belong to the caller.
std::expected<void, Error> extract_saves_zip_blocking(const zip::ZipReader& archive, const fs::path& folder) {
  auto extracted = archive.extract_all(folder);
  if (!extracted) return std::unexpected(Error::message("Cannot extract the backup: " + extracted.error().text()));
  return {};
}

}  // namespace tessary
