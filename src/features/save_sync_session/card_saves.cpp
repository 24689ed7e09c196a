/*
 * Turns a save's path argument into a path on the card, or refuses it.
 */
#include "features/save_sync_session/card_saves.h"

#include <fmt/format.h>

#include "support/card_path.h"

namespace tessary::save_sync_session {

namespace fs = std::filesystem;

std::expected<fs::path, Error> saves_file_path(const fs::path& card_root, std::string_view argument) {
  TRY(absolute_path_argument(argument));
  auto on_card = TRY(join_card_path(card_root, argument));
  const fs::path saves = card_root / "Saves";
  // Both tests must hold: the joined path lies under Saves, and the argument also joins with Saves
  // itself as the root.
  if (!is_within(saves, on_card) || !join_card_path(saves, argument)) {
    return std::unexpected(
        Error::message(fmt::format("Path {} is not in the card's Saves folder", quoted_text(argument))));
  }
  return on_card;
}

}  // namespace tessary::save_sync_session
