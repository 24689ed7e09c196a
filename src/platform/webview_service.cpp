// Windows the page opens (the plug-in windows) and closes.
//
//   plugin:webview|create_webview_window {options: {label, url, title?, width?, height?,
//                                                  resizable?, alwaysOnTop?}} -> null
//       `url` is the front end's plug-in route ("/plugin/<id>"), never another site's address
//       nor another path of ours (an outside picture or passing bytes loaded as a page).
//       Each window has a bridge of its own; the grant covers "main" and "plugin-*" labels.
//   plugin:window|destroy {label?} -> null; the calling window when no label is given
//
// Closing by the title bar: a page that listens for "tessary://close-requested"
// (plugin:event|listen) is told instead, and destroys its window itself.
#include <fmt/format.h>

#include <algorithm>

#include "platform/application.h"
#include "platform/event_bus.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace {

struct NewWindow {
  std::string label;
  std::string url;
  std::optional<std::string> title;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<bool> resizable;
  std::optional<bool> always_on_top;
};
TESSARY_RECORD_KEYS(NewWindow, (label, "label"), (url, "url"), (title, "title"), (width, "width"),
                    (height, "height"), (resizable, "resizable"), (always_on_top, "alwaysOnTop"))

// An event name's characters and ".", which repository names, and so plug-in ids, may hold.
bool is_valid_window_label(std::string_view label) {
  return !label.empty() &&
         std::ranges::all_of(label, [](char c) { return c == '.' || is_valid_event_name(std::string_view(&c, 1)); });
}

// The front end's route of a plug-in window: "/plugin/" and one name as a
// plug-in id is made of (the characters of repository names).
bool is_plugin_route(std::string_view url) {
  constexpr std::string_view kRoute = "/plugin/";
  if (!url.starts_with(kRoute)) return false;
  const std::string_view id = url.substr(kRoute.size());
  return !id.empty() && id != "." && id != ".." && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

}  // namespace

void register_webview_service(Application& app) {
  app.register_service_command(
      "plugin:webview|create_webview_window", on_main_thread([&app](const ServiceArgs& args) -> ServiceReply {
        auto options = TRY(args.get<NewWindow>("options"));
        if (!is_valid_window_label(options.label)) {
          return std::unexpected(fmt::format(
              "Window labels must include only alphanumeric characters, `-`, `.`, `/`, `:` and `_`: {}",
              options.label));
        }
        if (!is_plugin_route(options.url)) {
          return std::unexpected(fmt::format("only the application's own pages open in a window: {}", options.url));
        }
        WindowConfig config;
        config.label = options.label;
        config.url = options.url;
        config.title = options.title.value_or(app.config().product_name);
        config.width = options.width.value_or(800);
        config.height = options.height.value_or(600);
        config.resizable = options.resizable.value_or(true);
        config.always_on_top = options.always_on_top.value_or(false);
        TRY(app.create_window(config));
        return nullptr;
      }));

  app.register_service_command("plugin:window|destroy", [&app](Invocation& invocation) {
    const ServiceArgs args(invocation);
    auto label = args.optional<std::string>("label");
    if (!label) {
      invocation.reply->reject(label.error());
      return;
    }
    const std::string target = label->value_or(invocation.window_label);
    if (!app.window(target)) {
      invocation.reply->reject(fmt::format("window not found: {}", target));
      return;
    }
    invocation.reply->resolve(nullptr);
    // After the answer is on its way, so that the page that asked hears it.
    app.post_to_main([&app, target] {
      if (Webview* view = app.window(target)) view->destroy();
    });
  });
}

}  // namespace tessary::platform
