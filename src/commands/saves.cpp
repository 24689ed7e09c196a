/*
 * Lists, backs up and restores save files, with the card on one side and backup zips on the other.
 * Backup locations given by the caller are checked before the card is locked. Bodies that work on
 * the card then hold its path for reading until they return, and form the saves folder from it.
 * The feature functions do the actual work, and their first error ends the command.
 */
#include "commands/saves.h"

#include <chrono>

#include "features/saves_zip/backup_names.h"
#include "features/saves_zip/save_backup.h"
#include "features/saves_zip/save_file_entry.h"
#include "features/saves_zip/save_listing.h"
#include "features/saves_zip/save_paths.h"
#include "features/saves_zip/save_restore.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/temporary_files.h"

namespace tessary::saves {

namespace {

using json = nlohmann::ordered_json;

auto logger() { return log::target("tessary::commands::saves"); }

CommandReply list_saves_on_pocket(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: list_saves_on_pocket");
  // Kept to the end of the function, so choosing another card waits until the listing is done.
  auto card_root = ctx.state->pocket_path.read();
  auto saves_root = TRY(saves_root_of(*card_root));
  auto entries = TRY(list_save_files(saves_root, ctx.hash_cache));
  return to_json(entries);
}

// Works from the zip alone and therefore needs neither the card nor its lock.
CommandReply list_saves_in_zip(const CommandContext&, const CommandArgs& args) {
  const std::string zip_text = args.string("zipPath");
  logger()->debug("Command: list_saves_in_zip");
  auto zip_path = TRY(absolute_path_argument(zip_text));
  auto entries = TRY(list_saves_in_backup(zip_path));
  return to_json(entries);
}

CommandReply list_backup_saves(const CommandContext& ctx, const CommandArgs& args) {
  const std::string backup_text = args.string("backupPath");
  logger()->debug("Command: list_backup_saves");
  auto backup_path = TRY(absolute_path_argument(backup_text));
  BackupSavesResult result;
  // A missing backup folder is an ordinary answer with exists set to false, not an error. Links
  // are followed, so a link counts by what it points to.
  result.exists = exists(backup_path, Links::Follow);
  if (result.exists) {
    // Cleaning comes first, so the listing sees the folder as it is afterwards.
    remove_stale_temporaries(backup_path, false);
    auto files = TRY(list_backup_zips(backup_path, ctx.hash_cache));
    result.files = std::move(files);
  }
  return to_json(result);
}

CommandReply backup_saves(const CommandContext& ctx, const CommandArgs& args) {
  const auto save_paths = args.strings("savePaths");
  const std::string zip_text = args.string("zipPath");
  const uint64_t max_count = args.unsigned_integer("maxCount");
  logger()->debug("Command: backup_saves");
  // Here zipPath is used as the folder for backups, while the zip listing and the restore take it
  // as a single zip.
  auto backup_folder = TRY(absolute_path_argument(zip_text));

  auto card_root = ctx.state->pocket_path.read();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which is refused before the backup begins.
  if (now < 0) return std::unexpected(CommandError::time());
  auto saves_root = TRY(saves_root_of(*card_root));
  // The qualified name is needed because a plain backup_saves would find this command body first.
  TRY(tessary::backup_saves(saves_root, backup_folder, save_paths, max_count, ctx.hash_cache, now,
                            *shared_backup_names(ctx.app)));
  // This command answers true, whereas the restore answers null.
  return true;
}

CommandReply restore_save(const CommandContext& ctx, const CommandArgs& args) {
  const std::string zip_text = args.string("zipPath");
  const std::string file_path = args.string("filePath");
  logger()->debug("Command: restore_save");
  auto zip_path = TRY(absolute_path_argument(zip_text));

  auto card_root = ctx.state->pocket_path.read();
  auto saves_root = TRY(saves_root_of(*card_root));
  TRY(restore_save_from_backup(zip_path, saves_root, file_path));
  return nullptr;
}

}  // namespace

}  // namespace tessary::saves

namespace tessary {

void bind_save_commands(std::map<std::string, CommandBody>& table) {
  table["list_saves_on_pocket"] = saves::list_saves_on_pocket;
  table["list_saves_in_zip"] = saves::list_saves_in_zip;
  table["list_backup_saves"] = saves::list_backup_saves;
  table["backup_saves"] = saves::backup_saves;
  table["restore_save"] = saves::restore_save;
}

}  // namespace tessary
