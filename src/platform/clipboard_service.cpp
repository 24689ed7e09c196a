// The clipboard service.
//
//   plugin:clipboard-manager|write_text {text, label?} -> null
#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"

namespace tessary::platform {

void register_clipboard_service(Application& app) {
  app.register_service_command("plugin:clipboard-manager|write_text",
                               on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
                                 auto text = args.get<std::string>("text");
                                 if (!text) return std::unexpected(text.error());
                                 auto written = app.backend().write_clipboard_text(*text);
                                 if (!written) return std::unexpected(written.error());
                                 return nullptr;
                               }));
}

}  // namespace tessary::platform
