// The path service: the folders the page names by kind. The separator is not
// a command: the page reads it from its start-up data.
//
//   plugin:path|resolve_directory {directory: BaseDirectory number, path?: text} -> absolute path
#include <fmt/format.h>

#include "platform/application.h"
#include "platform/base_directory.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

void register_path_service(Application& app) {
  app.register_service_command(
      "plugin:path|resolve_directory", on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
        auto number = TRY(args.get<int>("directory"));
        auto kind = base_directory_from_number(number);
        if (!kind) return std::unexpected(fmt::format("unknown base directory {}", number));
        auto folder = TRY(resolve_base_directory(app.paths(), *kind));
        auto below = TRY(args.optional<std::string>("path"));
        if (below && !below->empty()) return (folder / *below).string();
        return folder.string();
      }));
}

}  // namespace tessary::platform
