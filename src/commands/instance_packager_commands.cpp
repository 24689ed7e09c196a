/*
 * Lists the cores that the instance packager can handle and runs it for one of them. During a run
 * each report is turned into a JSON payload and sent as an event, while the reply to a completed
 * run is just null, so the details of each file travel in the events. Both commands keep the
 * card's path read-locked while they work.
 */
#include "commands/instance_packager_commands.h"

#include "features/instance_packager/packager.h"
#include "services/app_context.h"
#include "support/log.h"

namespace tessary {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kPackagerEvent = "instance-packager-event-payload";

auto packager_logger() { return log::target("tessary::commands::cores"); }

json event_payload(const instance_packager::PackagerReport& report) {
  json payload = json::object();
  payload["file_name"] = report.file_name;
  payload["success"] = report.success;
  // The key is present in every payload, with null for a report without a message, so the page
  // need not test for it.
  payload["message"] = report.message ? json(*report.message) : json(nullptr);
  return payload;
}

CommandReply list_instance_packageable_cores(const CommandContext& ctx, const CommandArgs&) {
  packager_logger()->debug("Command: list_instance_packageable_cores");
  auto root = ctx.state->pocket_path.read();
  auto cores = instance_packager::find_packageable_cores(*root);
  if (!cores) return std::unexpected(CommandError(cores.error()));
  return json(*cores);
}

CommandReply run_packager_for_core(const CommandContext& ctx, const CommandArgs& args) {
  packager_logger()->debug("Command: run_packager_for_core");
  const std::string core_name = args.string("coreName");
  // Events reach the page while the run goes on; a failed delivery ends it.
  const instance_packager::PackagerReporter emit =
      [&](const instance_packager::PackagerReport& report) -> std::expected<void, Error> {
    // Without an app even the first report fails, which has the same effect as a failed delivery.
    if (!ctx.app) return std::unexpected(Error::message("No window to send " + std::string(kPackagerEvent) + " to"));
    auto sent = ctx.app->emit(kPackagerEvent, event_payload(report));
    if (!sent) return std::unexpected(Error::message(sent.error()));
    return {};
  };
  // Held for the whole run, so another card cannot be chosen under it.
  auto root = ctx.state->pocket_path.read();
  // One reporter serves both callback parameters, so all reports arrive under the same event name.
  // It refers to ctx by reference and must not be called after this function has returned.
  auto run = instance_packager::run_packager(*root, core_name, true, emit, emit);
  if (!run) return std::unexpected(CommandError(run.error()));
  return nullptr;
}

}  // namespace

void bind_instance_packager_commands(std::map<std::string, CommandBody>& table) {
  table["list_instance_packageable_cores"] = list_instance_packageable_cores;
  table["run_packager_for_core"] = run_packager_for_core;
}

}  // namespace tessary
