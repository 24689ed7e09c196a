// The opener service: paths and links in the user's default programs,
// launched through gio's default-application lookup (never a shell).
//
//   plugin:opener|open_path          {path, with?}  -> null
//   plugin:opener|open_url           {url, with?}   -> null; mailto:, tel:, http: and https: only
//   plugin:opener|reveal_item_in_dir {paths} or {path} -> null; the file manager shows the items
//
// Only the default program may be used: naming one (`with`) is refused.
#include <fmt/format.h>
#include <gio/gio.h>

#include <array>
#include <filesystem>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::array kUrlSchemes = {"mailto:", "tel:", "http://", "https://"};

bool url_in_scope(std::string_view url) {
  for (std::string_view prefix : kUrlSchemes) {
    if (url.size() >= prefix.size() && g_ascii_strncasecmp(url.data(), prefix.data(), prefix.size()) == 0) return true;
  }
  return false;
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out(uri);
  g_free(uri);
  g_object_unref(file);
  return out;
}

std::string with_suffix(const std::optional<std::string>& program) { return program ? " with " + *program : ""; }

// The file manager's own interface shows the items selected; without one,
// the folder that holds the first item is opened.
std::expected<void, std::string> reveal(const std::vector<std::string>& paths) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
  }
  g_clear_error(&error);
  return open_with_default_program(file_uri(fs::path(paths.front()).parent_path().string()));
}

}  // namespace

std::expected<void, std::string> open_with_default_program(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "failed to open";
  g_clear_error(&error);
  return std::unexpected(message);
}

void register_opener_service(Application& app) {
  app.register_service_command("plugin:opener|open_path", on_task_pool([](const ServiceArgs& args) -> ServiceReply {
    auto path = TRY(args.get<std::string>("path"));
    auto with = TRY(args.optional<std::string>("with"));
    if (with || !fs::path(path).is_absolute()) {
      return std::unexpected(fmt::format("Not allowed to open path {}{}", path, with_suffix(with)));
    }
    TRY(open_with_default_program(file_uri(path)));
    return nullptr;
  }));

  app.register_service_command("plugin:opener|open_url", on_task_pool([](const ServiceArgs& args) -> ServiceReply {
    auto url = TRY(args.get<std::string>("url"));
    auto with = TRY(args.optional<std::string>("with"));
    if (with || !url_in_scope(url)) {
      return std::unexpected(fmt::format("Not allowed to open url {}{}", url, with_suffix(with)));
    }
    TRY(open_with_default_program(url));
    return nullptr;
  }));

  app.register_service_command(
      "plugin:opener|reveal_item_in_dir", on_task_pool([](const ServiceArgs& args) -> ServiceReply {
        auto many = TRY(args.optional<std::vector<std::string>>("paths"));
        std::vector<std::string> paths = many.value_or(std::vector<std::string>{});
        if (paths.empty()) {
          auto one = TRY(args.get<std::string>("path"));
          paths.push_back(one);
        }
        for (const auto& path : paths) {
          std::error_code error;
          if (!fs::path(path).is_absolute() || !fs::exists(path, error)) {
            return std::unexpected(fmt::format("Not allowed to open path {}", path));
          }
        }
        TRY(reveal(paths));
        return nullptr;
      }));
}

}  // namespace tessary::platform
