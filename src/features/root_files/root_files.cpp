/*
 * Finds and hashes the files at the card root that may serve as required files. list_candidates
 * picks them by name and type on the calling thread, then scan_plain or scan_zip hashes each one
 * in parallel. Every candidate writes an Outcome into the slot of its own index, and
 * scan_root_files reads the slots in listing order to decide what is returned, logged or skipped,
 * or whether the scan fails.
 */
#include "features/root_files/root_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "features/files_from_zip/files_from_zip.h"
#include "support/card_path.h"
#include "support/digest.h"
#include "support/log.h"
#include "support/run_bounded.h"
#include "support/zip_reader.h"

namespace tessary::root_files {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::root_files"); }

struct Candidate {
  bool is_zip = false;
  std::string name;
  fs::path path;
};

// As the first alternative of Outcome this is also what a slot holds before its candidate is
// scanned. It stands for a zip that has no entry to offer.
struct Skipped {};
// The zip could not be opened; this is logged and the other candidates still count.
struct UnzipFailure {
  Error error;
};
// Ends the scan with this error, whatever the other candidates gave.
struct Fatal {
  Error error;
};
using Outcome = std::variant<Skipped, RootFile, UnzipFailure, Fatal>;

// The comparison is case-sensitive: with "rom" in the list, "ROM" is refused.
bool accepted(const std::optional<std::vector<std::string>>& extensions, std::string_view extension) {
  return !extensions || std::find(extensions->begin(), extensions->end(), extension) != extensions->end();
}

// The extension without its dot, or nothing: "a.rom" gives "rom", "a." gives
// "", "README" and ".hidden" give nothing.
std::optional<std::string> extension_of(const fs::path& path) {
  // Only the last dot counts: "a.b.rom" gives "rom".
  const std::string dotted = path.extension().string();
  if (dotted.empty()) return std::nullopt;
  return dotted.substr(1);
}

Outcome scan_plain(const Candidate& file, const std::shared_ptr<SharedHashCache>& cache) {
  // Both digests in one read, and both stored, so a loose file is read once.
  auto digests = md5_and_crc32_for_file(file.path, cache);
  if (!digests) return Fatal{digests.error()};
  return RootFile(root_file::UnZipped{file.name, digests->crc32, std::move(digests->md5)});
}

Outcome scan_zip(const Candidate& file, const std::optional<std::vector<std::string>>& extensions,
                 const std::shared_ptr<SharedHashCache>& cache) {
  auto reader = zip::ZipReader::open(file.path);
  if (!reader) return UnzipFailure{reader.error()};
  const std::vector<std::string> names = files_from_zip::entry_names(*reader);
  if (names.empty()) return Skipped{};

  const std::string& inner = names.front();
  // An entry without an extension passes the filter. With rom, bin and key accepted, "readme.txt"
  // is skipped but "README" is hashed.
  if (auto extension = extension_of(inner); extension && !accepted(extensions, *extension)) return Skipped{};

  auto entry = reader->entry(inner);
  if (!entry) return Fatal{entry.error()};
  const zip::ZipEntry& found = **entry;
  // A folder or a link has no content of its own to hash, so it is turned into an error before the
  // digest is attempted.
  if (found.is_directory || found.is_symlink) {
    return Fatal{Error::io(found.is_directory ? EISDIR : ELOOP).context(fmt::format("Failed to hash {} from zip", inner))};
  }
  auto md5 = files_from_zip::zip_entry_md5(*reader, found, file.path, cache);
  if (!md5) return Fatal{md5.error().context(fmt::format("Failed to extract {}", file.path.string()))};
  return RootFile(root_file::Zipped{file.name, inner, found.crc32, std::move(*md5)});
}

std::vector<Candidate> list_candidates(const fs::path& root, const std::optional<std::vector<std::string>>& extensions,
                                       std::error_code& error) {
  std::vector<Candidate> candidates;
  fs::directory_iterator listing(root, error);
  if (error) return candidates;
  // A failure while advancing ends the listing; what was found stands.
  std::error_code advance;
  for (const fs::directory_iterator end; !advance && listing != end; listing.increment(advance)) {
    std::error_code status_error;
    // symlink_status does not follow links, so a link to a regular file is left out as well.
    const fs::file_status status = listing->symlink_status(status_error);
    if (status_error || !fs::is_regular_file(status)) continue;
    const fs::path name = listing->path().filename();
    const auto extension = extension_of(name);
    // A name without an extension is dropped even when no extension list was given.
    if (!extension || !is_valid_utf8(name.native())) continue;
    // The extension test does not catch these: "._game.rom" has the extension "rom".
    if (name.native().starts_with('.')) continue;
    // The match is exact, so "A.ZIP" counts as a loose file with the extension "ZIP" and is not
    // opened as a zip.
    const bool is_zip = *extension == "zip";
    if (!is_zip && !accepted(extensions, *extension)) continue;
    candidates.push_back({is_zip, name.string(), root / name});
  }
  return candidates;
}

}  // namespace

std::expected<std::vector<RootFile>, Error> scan_root_files(const std::optional<std::vector<std::string>>& extensions,
                                                            const fs::path& root,
                                                            const std::shared_ptr<SharedHashCache>& hash_cache) {
  std::error_code error;
  const std::vector<Candidate> candidates = list_candidates(root, extensions, error);
  if (error) return std::unexpected(Error::io(error));

  // Hashing is the cost; files are hashed side by side and put back in listing order.
  std::vector<Outcome> outcomes(candidates.size());
  // The vector already has its full size and each call writes only its own index, so the workers
  // need no lock.
  run_bounded(candidates.size(), std::thread::hardware_concurrency(), [&](size_t i) {
    const Candidate& candidate = candidates[i];
    outcomes[i] = candidate.is_zip ? scan_zip(candidate, extensions, hash_cache) : scan_plain(candidate, hash_cache);
  });

  std::vector<RootFile> found;
  for (Outcome& outcome : outcomes) {
    // The slots are read in listing order, so with several failures the first one listed is
    // reported, not the first one that happened. Files already collected are discarded.
    if (auto* failure = std::get_if<Fatal>(&outcome)) return std::unexpected(failure->error);
    if (auto* unreadable = std::get_if<UnzipFailure>(&outcome)) {
      logger()->error("Unzip error: {}", unreadable->error.text());
    } else if (auto* file = std::get_if<RootFile>(&outcome)) {
      found.push_back(std::move(*file));
    }
  }
  return found;
}

}  // namespace tessary::root_files
