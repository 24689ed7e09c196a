// The clipboard service.
//
//   plugin:clipboard-manager|write_text {text, label?} -> null
#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

void register_clipboard_service(Application& app) {
  // Only the text is read, so a label in the arguments has no effect. The write runs on the main
  // thread, and null is the reply once it has succeeded; a failed write rejects instead.
  app.register_service_command("plugin:clipboard-manager|write_text",
                               on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
                                 auto text = TRY(args.get<std::string>("text"));
                                 TRY(app.backend().write_clipboard_text(text));
                                 return nullptr;
                               }));
}

}  // namespace tessary::platform
