/*
 * Unpacks a core zip onto the card in two stages. Accepted files are first written into a staging
 * folder on the card, while their final paths and the zip's folder entries are collected. Only
 * when all files are out are the folders created and the files renamed into place, so a damaged
 * entry or a full card during unpacking leaves the existing files untouched. The staging folder is
 * removed on success and on error alike.
 */
#include "core_updates/core_zip_extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/card_path.h"
#include "support/log.h"
#include "support/random_name.h"
#include "support/unique_fd.h"
#include "support/zip_reader.h"

namespace tessary::core_updates {

namespace fs = std::filesystem;

namespace {

// Kept in lower case because an entry's top folder is lowered before the comparison, so "Cores"
// and "cores" both match.
constexpr std::array<std::string_view, 5> kCardFolders = {"cores", "assets", "presets", "settings", "platforms"};

std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::commands::update"); }

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for most negative values, which
  // bytes above 127 become where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The hidden folder on the card that holds the entries until they are all out;
// removed with what it still holds when the extraction ends.
class StagingFolder {
 public:
  static std::expected<StagingFolder, Error> create(const fs::path& card_root) {
    for (;;) {
      fs::path path = card_root / (".tmp" + random_alphanumeric(6));
      std::error_code code;
      // A false result without an error code means that a directory of this name already exists.
      if (fs::create_directory(path, code)) return StagingFolder(std::move(path));
      if (!code || code == std::errc::file_exists) continue;  // the name is taken: draw another
      return std::unexpected(Error::io(code).context(fmt::format("Failed to create temp dir in {}", plain_path(card_root))));
    }
  }
  // The source is left with an empty path, which its destructor takes as nothing to remove.
  // Otherwise the folder would be deleted as soon as the object was moved out of create.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    if (path_.empty()) return;
    // A destructor has no way to return the error, so a failed removal is passed over.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Error failed_to_create(const fs::path& path, const std::error_code& code) {
  return Error::io(code).context(fmt::format("Failed to create {}", plain_path(path)));
}

// Junk, hidden files and anything outside the card's own top-level folders.
bool is_left_out(const fs::path& relative) {
  const std::string text = relative.string();
  if (text.find("__MACOSX") != std::string::npos || text.find(".DS_Store") != std::string::npos) return true;
  if (relative.empty() || relative.filename().string().starts_with('.')) return true;
  // The empty path has been ruled out above, so there is a first part to read. "Cores/x/core.json"
  // passes with "cores", while a top-level "readme.txt" is left out.
  const std::string top = lower(relative.begin()->string());
  return std::find(kCardFolders.begin(), kCardFolders.end(), top) == kCardFolders.end();
}

// One write may take fewer bytes than offered, so the remainder is offered again until nothing is
// left. An interrupted call is repeated with the same bytes.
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

std::expected<void, Error> unpack_entry(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                        const fs::path& staged) {
  std::error_code code;
  // Parent folders are made for each file, since a zip need not contain entries for its folders.
  fs::create_directories(staged.parent_path(), code);
  if (code) return std::unexpected(failed_to_create(staged.parent_path(), code));
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  UniqueFd file(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(failed_to_create(staged, std::error_code(errno, std::generic_category())));
  const auto failed_to_write = [&](const Error& cause) {
    return std::unexpected(cause.context(fmt::format("Failed to write {}", plain_path(staged))));
  };
  auto copied = reader.stream(entry, [&](std::span<const uint8_t> bytes) { return write_all(file.get(), bytes); });
  if (!copied) return failed_to_write(copied.error());
  // The result of closing is checked because some file systems report a delayed write error only
  // then.
  if (file.close() != 0) return failed_to_write(Error::io(errno));
  return {};
}

// A link whose target is missing counts as absent.
bool exists_following_links(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::status(path, ignored));
}

}  // namespace

std::expected<void, Error> extract_core_zip_blocking(std::vector<uint8_t> zip_bytes, const fs::path& card_root,
                                                     bool is_update, bool retain_platform_files) {
  auto reader = zip::ZipReader::from_bytes(std::move(zip_bytes));
  if (!reader) return std::unexpected(reader.error());
  auto staging = StagingFolder::create(card_root);
  if (!staging) return std::unexpected(staging.error());

  std::vector<fs::path> folders;
  std::vector<std::pair<fs::path, fs::path>> staged_files;
  for (const zip::ZipEntry& entry : reader->entries()) {
    // A name that would climb out is refused rather than trimmed: the zip is
    // not what it claims to be, and its other entries may still be sound.
    auto name = zip::enclosed_name(entry.name);
    if (!name) {
      logger()->warn("{}", name.error().text());
      continue;
    }
    const fs::path relative(*name);
    if (is_left_out(relative)) continue;
    const fs::path card_path = card_root / relative;
    if (entry.is_directory) {
      folders.push_back(card_path);
      continue;
    }
    // On an update that retains platform files, one that is already on the card keeps its content,
    // while a missing one is still unpacked. Without either flag the card's copy is replaced.
    if (is_update && retain_platform_files && entry.name.starts_with("Platforms/") &&
        exists_following_links(card_path)) {
      continue;
    }
    const fs::path staged = staging->path() / relative;
    // A failure here returns before anything has been moved, and the staging folder goes with what
    // was unpacked so far.
    if (auto unpacked = unpack_entry(*reader, entry, staged); !unpacked) return std::unexpected(unpacked.error());
    staged_files.emplace_back(staged, card_path);
  }

  // This also creates folders that hold no files. One that already exists is not an error.
  for (const fs::path& folder : folders) {
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) return std::unexpected(failed_to_create(folder, code));
  }
  for (const auto& [staged, card_path] : staged_files) {
    std::error_code code;
    fs::create_directories(card_path.parent_path(), code);
    if (code) return std::unexpected(failed_to_create(card_path.parent_path(), code));
    // Staging lies under the card root, so this is normally a rename within one file system, which
    // replaces an existing file without copying. Files moved before a failure stay in their new
    // place.
    fs::rename(staged, card_path, code);
    if (code) {
      return std::unexpected(
          Error::io(code).context(fmt::format("Failed to move {} to {}", plain_path(staged), plain_path(card_path))));
    }
  }
  return {};
}

}  // namespace tessary::core_updates
