/*
 * Starts a run that installs and updates cores: it reads the options, gathers the arguments and
 * the context into one request and hands that to the update code. The command is bound together
 * with a check that uses the same options reader, so both places accept the same input.
 */
#include "commands/update.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "features/core_updates/update_records.h"
#include "features/core_updates/update_run.h"
#include "services/app_context.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary {

namespace {

constexpr const char* kCommand = "install_and_update_cores";

// Returns nullopt when the options can be read. The parsed record is dropped, since the body reads
// them again for itself.
std::optional<std::string> options_reading_error(const nlohmann::json& value) {
  auto options = core_updates::read_update_options(value);
  if (!options) return options.error();
  return std::nullopt;
}

}  // namespace

CommandReply install_and_update_cores(const CommandContext& ctx, const CommandArgs& args) {
  log::target("tessary::commands::update")->debug("Command: install_and_update_cores");
  auto options = core_updates::read_update_options(args.value("options"));
  // Tested here too, because the body can be called directly, without the check that is bound to
  // it.
  if (!options) {
    return std::unexpected(
        CommandError::framework(fmt::format("invalid args `options` for command `{}`: {}", kCommand, options.error())));
  }
  // The application supplies the inventory address below as well, so it must be tested before the
  // request is filled.
  if (!ctx.app) return std::unexpected(CommandError::framework("no application to send the run's events through"));
  core_updates::UpdateRunRequest request;
  request.app = ctx.app;
  request.state = ctx.state;
  request.hash_cache = ctx.hash_cache;
  request.window_label = ctx.window_label;
  request.update_list = args.strings("updateList");
  request.install_list = args.strings("installList");
  request.options = std::move(*options);
  request.inventory_base_url = ctx.app->hosts().inventory;
  TRY(core_updates::install_and_update_cores(request));
  return nullptr;
}

BoundCommand install_and_update_cores_command() {
  return BoundCommand{install_and_update_cores, {{"options", options_reading_error}}};
}

void bind_update_commands(std::map<std::string, BoundCommand>& table) {
  table[kCommand] = install_and_update_cores_command();
}

}  // namespace tessary
