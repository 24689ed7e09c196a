// The app service: what the application is.
//
//   plugin:app|version    {} -> "7.2.1"
//   plugin:app|name       {} -> "Tessary"
//   plugin:app|identifier {} -> the application identifier
//   plugin:hosts|get      {} -> the outside services the page reads itself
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
  // Only public addresses (the core inventory and the like); the update
  // manifest stays native.
  app.register_service_command("plugin:hosts|get", on_main_thread([&app](const ServiceArgs&) -> ServiceReply {
    const HostSettings& hosts = app.config().hosts;
    return nlohmann::ordered_json{{"inventory", hosts.inventory},
                                  {"archive", hosts.archive},
                                  {"firmware", hosts.firmware},
                                  {"news_feed", hosts.news_feed},
                                  {"code_hosting", hosts.code_hosting},
                                  {"code_hosting_api", hosts.code_hosting_api},
                                  {"code_hosting_raw", hosts.code_hosting_raw},
                                  {"release_assets", hosts.release_assets},
                                  {"maker_pages", hosts.maker_pages}};
  }));
}

}  // namespace tessary::platform
