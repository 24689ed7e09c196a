/*
 * Turns a save's text into a checked path below the saves folder, and words the errors of failed
 * file steps. Leading separators are trimmed first, so the entry name and the path on the card
 * both come from the same trimmed text.
 */
#include "features/saves_zip/save_paths.h"

#include <fmt/format.h>

#include "support/card_path.h"
#include "support/zip_reader.h"

namespace tessary {

std::expected<std::filesystem::path, Error> saves_root_of(const std::filesystem::path& card_root) {
  return join_card_path(card_root, "Saves");
}

Error path_failure(std::string_view what, const std::filesystem::path& path, const Error& cause) {
  return Error::message(fmt::format("{} {}: {}", what, quoted_path(path), cause.text()));
}

std::expected<SavePath, Error> join_save_path(const std::filesystem::path& saves_root, std::string_view text) {
  SavePath save{trim_leading_separators(text), {}};
  auto enclosed = zip::enclosed_name(save.entry_name);
  if (!enclosed) {
    return std::unexpected(Error::message(fmt::format("Save path {} leaves the Saves folder", quoted_text(text))));
  }
  // Without this, text with no path parts would resolve to the saves folder itself.
  if (enclosed->empty()) return std::unexpected(Error::message(fmt::format("Save path {} names no save", quoted_text(text))));
  auto full = TRY(join_card_path(saves_root, save.entry_name));
  save.full = std::move(full);
  return save;
}

}  // namespace tessary
