// The shell service's open: web, mail and phone addresses in the default
// program. Every address must pass the service's built-in check; file and
// folder paths never do.
//
//   plugin:shell|open {path, with?} -> null
#include <fmt/format.h>

#include <regex>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace {

constexpr const char* kAddressPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace

bool shell_may_open(const std::string& address) {
  static const std::regex pattern(kAddressPattern);
  return std::regex_search(address, pattern);
}

void register_shell_service(Application& app) {
  app.register_service_command("plugin:shell|open", on_task_pool([](const ServiceArgs& args) -> ServiceReply {
    auto address = TRY(args.get<std::string>("path"));
    auto with = TRY(args.optional<std::string>("with"));
    if (!shell_may_open(address)) {
      return std::unexpected(fmt::format(
          "Scoped command argument at position 0 was found, but failed regex validation {}", kAddressPattern));
    }
    // Only the default program opens addresses.
    if (with) return std::unexpected(fmt::format("Not allowed to open url {} with {}", address, *with));
    TRY(open_with_default_program(address));
    return nullptr;
  }));
}

}  // namespace tessary::platform
