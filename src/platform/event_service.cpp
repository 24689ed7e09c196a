// The event service. The page's own bridge hands every event to its
// listeners; registering here tells the native side what a page waits for
// (a window's close request). A page's events reach the native listeners
// only, never other pages.
//
//   plugin:event|listen   {event, target?, handler?} -> a listener id
//   plugin:event|unlisten {event?, eventId}          -> null
//   plugin:event|emit     {event, payload?}          -> null
//   plugin:event|emit_to  {target, event, payload?}  -> null (as emit: native listeners only)
#include <fmt/format.h>

#include "platform/application.h"
#include "platform/event_bus.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace {

ServiceReply deliver(Application& app, const ServiceArgs& args) {
  auto event = TRY(args.get<std::string>("event"));
  auto payload = TRY(args.optional<nlohmann::json>("payload"));
  TRY(app.deliver_page_event(args.window_label(), event, payload.value_or(nullptr)));
  return nullptr;
}

}  // namespace

void register_event_service(Application& app) {
  app.register_service_command("plugin:event|listen", on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
    auto event = TRY(args.get<std::string>("event"));
    if (!is_valid_event_name(event)) return std::unexpected(fmt::format("invalid event name: {}", event));
    return app.add_page_listener(args.window_label(), event);
  }));
  app.register_service_command("plugin:event|unlisten",
                               on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
                                 auto id = TRY(args.get<EventId>("eventId"));
                                 app.remove_page_listener(args.window_label(), id);
                                 return nullptr;
                               }));
  app.register_service_command("plugin:event|emit",
                               on_main_thread([&app](const ServiceArgs& args) { return deliver(app, args); }));
  app.register_service_command("plugin:event|emit_to",
                               on_main_thread([&app](const ServiceArgs& args) { return deliver(app, args); }));
}

}  // namespace tessary::platform
