// The path service: the folders the page names by kind. The separator is not
// a command: the page reads it from its start-up data.
//
//   plugin:path|resolve_directory {directory: BaseDirectory number, path?: text} -> absolute path
#include <fmt/format.h>

#include "platform/application.h"
#include "platform/base_directory.h"
#include "platform/service.h"
#include "platform/services.h"

namespace tessary::platform {

void register_path_service(Application& app) {
  app.register_service_command(
      "plugin:path|resolve_directory", on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
        auto number = args.get<int>("directory");
        if (!number) return std::unexpected(number.error());
        auto kind = base_directory_from_number(*number);
        if (!kind) return std::unexpected(fmt::format("unknown base directory {}", *number));
        auto folder = resolve_base_directory(app.paths(), *kind);
        if (!folder) return std::unexpected(folder.error());
        auto below = args.optional<std::string>("path");
        if (!below) return std::unexpected(below.error());
        if (*below && !(*below)->empty()) return (*folder / **below).string();
        return folder->string();
      }));
}

}  // namespace tessary::platform
