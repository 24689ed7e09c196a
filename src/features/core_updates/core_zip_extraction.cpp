#include "features/core_updates/core_zip_extraction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "features/core_updates/log.h"
#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/made_folders.h"
#include "support/zip_reader.h"

namespace tessary::core_updates {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kCardFolders = {"cores", "assets", "presets", "settings", "platforms"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Error failed_to_create(const fs::path& path, const std::error_code& code) {
  return Error::io(code).context(fmt::format("Failed to create {}", plain_path(path)));
}

// Junk, hidden files and anything outside the card's own top-level folders.
bool is_left_out(const fs::path& relative) {
  const std::string text = relative.string();
  if (text.find("__MACOSX") != std::string::npos || text.find(".DS_Store") != std::string::npos) return true;
  if (relative.empty() || relative.filename().string().starts_with('.')) return true;
  const std::string top = lower(relative.begin()->string());
  return std::find(kCardFolders.begin(), kCardFolders.end(), top) == kCardFolders.end();
}

// The entry's content in a sealed file beside its place on the card; the
// folders it needs are made first and remembered, so a failure can take them away.
std::expected<SealedFile, Error> unpack_entry(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                             const fs::path& card_path, MadeFolders& folders) {
  if (auto made = folders.make(card_path.parent_path()); !made) {
    return std::unexpected(made.error().context(fmt::format("Failed to create {}", plain_path(card_path.parent_path()))));
  }
  auto file = AtomicFile::create(card_path, 0644);
  if (!file) return std::unexpected(file.error().context(fmt::format("Failed to create {}", plain_path(card_path))));
  const auto failed_to_write = [&](const Error& cause) {
    return std::unexpected(cause.context(fmt::format("Failed to write {}", plain_path(card_path))));
  };
  auto copied = reader.stream(entry, [&](std::span<const uint8_t> bytes) { return file->append(bytes); });
  if (!copied) return failed_to_write(copied.error());
  auto sealed = std::move(*file).seal();
  if (!sealed) return failed_to_write(sealed.error());
  return std::move(*sealed);
}

// Where the entry goes on the card, or nothing when it would land outside
// it: a link already on the card ("Cores/x" pointing elsewhere) counts.
std::optional<fs::path> place_on_card(const CardFolders& card, const fs::path& relative) {
  auto placed = card.place(relative.native());
  if (placed) return std::move(*placed);
  logger()->warn("{}", placed.error().text());
  return std::nullopt;
}

}  // namespace

std::expected<void, Error> extract_core_zip_blocking(std::vector<uint8_t> zip_bytes, const CardFolders& card,
                                                     bool is_update, bool retain_platform_files) {
  auto reader = TRY(zip::ZipReader::from_bytes(std::move(zip_bytes)));

  MadeFolders made;
  std::vector<fs::path> folders;
  std::vector<SealedFile> unpacked;
  const auto undo = [&](Error error) {
    unpacked.clear();
    made.remove_empty();
    return std::unexpected(std::move(error));
  };
  for (const zip::ZipEntry& entry : reader.entries()) {
    // A name that would climb out is refused rather than trimmed: the zip is
    // not what it claims to be, and its other entries may still be sound.
    auto name = zip::enclosed_name(entry.name);
    if (!name) {
      logger()->warn("{}", name.error().text());
      continue;
    }
    const fs::path relative(*name);
    if (is_left_out(relative)) continue;
    const auto card_path = place_on_card(card, relative);
    if (!card_path) continue;
    if (entry.is_directory) {
      folders.push_back(*card_path);
      continue;
    }
    if (is_update && retain_platform_files && entry.name.starts_with("Platforms/") &&
        exists(*card_path, Links::Follow)) {
      continue;
    }
    auto file = unpack_entry(reader, entry, *card_path, made);
    if (!file) return undo(file.error());
    unpacked.push_back(std::move(*file));
  }

  // Every entry is out: only now does the card change.
  for (const fs::path& folder : folders) {
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) return std::unexpected(failed_to_create(folder, code));
  }
  for (SealedFile& file : unpacked) {
    const std::string move = fmt::format("Failed to move {} to {}", plain_path(file.temporary()), plain_path(file.target()));
    if (auto placed = std::move(file).commit(); !placed) return std::unexpected(placed.error().context(move));
  }
  return {};
}

}  // namespace tessary::core_updates
