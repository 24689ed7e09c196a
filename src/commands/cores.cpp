/*
 * Lists the updater files of the installed cores and removes single cores from the card. Both
 * commands open the card at the current pocket path first and answer with an error if that fails.
 * Removal then works through up to three folders, locking each one only while it is handled.
 */
#include "commands/cores.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

#include "features/install_zip/card_folders.h"
#include "features/install_zip/updaters_json.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/json_record.h"
#include "support/log.h"

namespace tessary::cores {

namespace {

namespace fs = std::filesystem;

auto logger() { return log::target("tessary::commands::cores"); }

CommandReply get_all_updaters_files(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: get_all_updaters_files");
  const auto root = ctx.state->pocket_path.read();
  auto card = CardFolders::open(*root);
  if (!card) return std::unexpected(CommandError(card.error()));
  auto files = install_zip::read_all_updaters_files(card->cores());
  if (!files) return std::unexpected(CommandError(files.error()));
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  // Each file is entered under its name from the listing, and the ordered object keeps the order
  // in which they were read.
  for (const auto& [name, file] : *files) reply[name] = json::to_value(file);
  return reply;
}

// Removes a core's own folders under "Cores", "Presets" and "Settings"; its
// assets and saves stay.
CommandReply uninstall_core(const CommandContext& ctx, const CommandArgs& args) {
  const std::string core_name = args.string("coreName");
  logger()->debug("Command: uninstall_core - {}", core_name);
  const auto root = ctx.state->pocket_path.read();
  auto card = CardFolders::open(*root);
  if (!card) return std::unexpected(CommandError(card.error()));
  // The name becomes the last part of paths that are removed with everything in them, so it has to
  // be a single folder name before any path is built.
  if (!install_zip::is_plain_folder_name(core_name)) {
    return std::unexpected(CommandError::text(fmt::format("Not a core folder name: {}", quoted_text(core_name))));
  }

  // All three places are worked out before anything is removed. A failed one keeps its error in
  // the list, so the others are still handled.
  std::vector<std::expected<fs::path, Error>> folders;
  for (const char* top : {"Cores", "Presets", "Settings"}) {
    folders.push_back(card->place(fmt::format("{}/{}", top, core_name)));
  }
  for (const auto& place : folders) {
    // A link that leads off the card is not the core's folder: what it leads to is not ours.
    if (!place) {
      logger()->error("Not removing {}: {}", core_name, place.error().text());
      continue;
    }
    const fs::path& folder = *place;
    // Taken before the check below, so that other holders of this lock cannot change the folder
    // between check and removal.
    PathWriteGuard guard(*ctx.state, folder);
    if (!install_zip::is_folder_at(folder)) {
      logger()->error("Weird, it's gone already");
      continue;
    }
    std::error_code error;
    fs::remove_all(folder, error);
    // Ends the whole command: folders handled earlier stay removed and later ones are not touched.
    // A failure in "Presets" thus leaves "Settings" in place with "Cores" already gone.
    if (error) return std::unexpected(CommandError::io(Error::io(error)));
  }
  return true;
}

}  // namespace

}  // namespace tessary::cores

namespace tessary {

void bind_core_commands(std::map<std::string, CommandBody>& table) {
  table["get_all_updaters_files"] = cores::get_all_updaters_files;
  table["uninstall_core"] = cores::uninstall_core;
}

}  // namespace tessary
