// The log service: the page's records go to the application's log targets
// (the log file, standard output and the page), under "webview:" and the
// place in the script that logged them.
//
//   plugin:log|log {level: 1 trace .. 5 error, message, location?} -> null
#include <fmt/format.h>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary::platform {

namespace {

std::optional<spdlog::level::level_enum> level_from_number(int number) {
  switch (number) {
    case 1: return spdlog::level::trace;
    case 2: return spdlog::level::debug;
    case 3: return spdlog::level::info;
    case 4: return spdlog::level::warn;
    case 5: return spdlog::level::err;
    default: return std::nullopt;
  }
}

}  // namespace

void register_log_service(Application& app) {
  app.register_service_command("plugin:log|log", on_main_thread([](const ServiceArgs& args) -> ServiceReply {
    auto number = TRY(args.get<int>("level"));
    auto level = level_from_number(number);
    if (!level) return std::unexpected(fmt::format("invalid log level {}", number));
    auto message = TRY(args.get<std::string>("message"));
    auto location = TRY(args.optional<std::string>("location"));
    const std::string target = location && !location->empty() ? "webview:" + *location : "webview";
    log::record(target, *level, message);
    return nullptr;
  }));
}

}  // namespace tessary::platform
