/*
 * Fetches the list of firmware releases and the notes of one version from the configured site, and
 * downloads a firmware file onto the card. The two queries turn a failed fetch into an HTTP error
 * for the page. The download checks its target first, then guards it, and leaves the transfer and
 * the check to download_and_verify while progress goes out as events.
 */
#include "commands/firmware.h"

#include "features/firmware/firmware_download.h"
#include "features/firmware/firmware_site.h"
#include "services/app_context.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary::firmware {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgressEvent = "progress-event::firmware_download";

auto logger() { return log::target("tessary::commands::firmware"); }

// Needs ctx.app to be set. The reference points into the app's own data, so it must not outlive
// the app.
const std::string& firmware_site(const CommandContext& ctx) { return ctx.app->hosts().firmware; }

CommandReply get_firmware_versions_list(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: get_firmware_versions_list");
  auto list = fetch_firmware_list(firmware_site(ctx));
  if (!list) return std::unexpected(CommandError::http(list.error().text()));
  return tessary::json::to_value(*list);
}

CommandReply get_firmware_release_notes(const CommandContext& ctx, const CommandArgs& args) {
  const std::string version = args.string("version");
  logger()->debug("Command: get_firmware_release_notes");
  auto details = fetch_firmware_details(firmware_site(ctx), version);
  if (!details) return std::unexpected(CommandError::http(details.error().text()));
  return tessary::json::to_value(*details);
}

// The firmware file's place: a file path that stays on the card.
std::expected<fs::path, Error> firmware_target(const fs::path& root, const std::string& file_name) {
  auto target = join_card_path(root, file_name);
  if (!target) return target;
  std::error_code error;
  // A path that ends in a slash has no file name, and a folder cannot be replaced by a file. A
  // target that does not exist yet is fine: is_directory is false for it, and `error` is not
  // looked at.
  if (!target->has_filename() || fs::is_directory(fs::symlink_status(*target, error))) {
    return std::unexpected(Error::message(fmt::format("Path {} is not a file name", quoted_text(file_name))));
  }
  return target;
}

CommandReply download_firmware(const CommandContext& ctx, const CommandArgs& args) {
  FirmwareDownload download;
  download.url = args.string("url");
  download.md5 = args.string("md5");
  const std::string file_name = args.string("fileName");
  logger()->debug("Command: download_firmware");

  // Choosing another card waits for the download, and so do readers and writers of the file.
  auto root = ctx.state->pocket_path.read();
  auto target = TRY(firmware_target(*root, file_name));
  // Made before the path is moved into `download`; afterwards `target` would be a moved-from path.
  // A refused file name has already returned by now, without taking the guard.
  PathWriteGuard guard(*ctx.state, target);
  download.target = std::move(target);
  download.hash_cache = ctx.hash_cache;
  // The app pointer is copied into the callback, so the callback does not depend on ctx. An event
  // that cannot be sent is logged and the download goes on.
  download.on_progress = [app = ctx.app](const ProgressEvent& event) {
    if (!app) return;
    if (auto sent = app->emit(kProgressEvent, to_json(event)); !sent) {
      logger()->warn("Could not send {}: {}", kProgressEvent, sent.error());
    }
  };
  // A failed download is an error reply; otherwise the result of the check is passed on as it is.
  auto verified = TRY(firmware::download_and_verify(download));
  return verified;
}

}  // namespace

}  // namespace tessary::firmware

namespace tessary {

void bind_firmware_commands(std::map<std::string, CommandBody>& table) {
  table["get_firmware_versions_list"] = firmware::get_firmware_versions_list;
  table["get_firmware_release_notes"] = firmware::get_firmware_release_notes;
  table["download_firmware"] = firmware::download_firmware;
}

}  // namespace tessary
