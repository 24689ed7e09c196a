// The app service: what the application is.
//
//   plugin:app|version    {} -> "7.2.1"
//   plugin:app|name       {} -> "Tessary"
//   plugin:app|identifier {} -> the application identifier
#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"

namespace tessary::platform {

void register_app_service(Application& app) {
  app.register_service_command("plugin:app|version", on_main_thread([&app](const ServiceArgs&) -> ServiceReply {
    return app.config().version;
  }));
  app.register_service_command("plugin:app|name", on_main_thread([&app](const ServiceArgs&) -> ServiceReply {
    return app.config().product_name;
  }));
  app.register_service_command("plugin:app|identifier", on_main_thread([&app](const ServiceArgs&) -> ServiceReply {
    return app.config().identifier;
  }));
}

}  // namespace tessary::platform
