// The process service.
//
//   plugin:process|exit    {code?} -> the application ends with that status (0 by default)
//   plugin:process|restart {}      -> the application ends and starts again
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

// Both handlers keep a reference to `app`, so it must outlive the commands registered on it. They
// are wrapped in on_main_thread before they are registered.
void register_process_service(Application& app) {
  app.register_service_command("plugin:process|exit", on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
    auto code = TRY(args.optional<int>("code"));
    app.exit(code.value_or(0));
    return nullptr;
  }));
  app.register_service_command("plugin:process|restart", on_main_thread([&app](const ServiceArgs&) -> ServiceReply {
    app.restart();
    return nullptr;
  }));
}

// Returns only when execv fails, so the result is always an error text; on success the new program
// has replaced this one. execv wants mutable strings, hence the copies, which must not change once
// argv points into them.
std::string restart_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace tessary::platform
