/*
 * Decides whether a page may run a command, by lookup in tables that are constant after startup.
 * refuse_invocation is the gate: it splits a service command into service and name, looks both up
 * in kGrants through find_grant, then checks the window label and the page address, which own_path
 * and is_inert_route judge. Own commands, without the prefix, skip the tables and depend on the
 * page address alone. Nothing here runs a command or keeps state between calls, so the answer
 * depends on the arguments only.
 */
#include "platform/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/scheme_routes.h"

namespace tessary::platform {

namespace {

using namespace std::string_view_literals;

// The arrays from here to kWindowState hold the part of a command after the bar. Names are
// compared whole and by exact case in a linear search, so their order has no effect on the result.
constexpr std::array kApp = {"bundle_type"sv, "framework_version"sv, "identifier"sv, "name"sv,
                             "register_listener"sv, "remove_listener"sv, "supports_multiple_windows"sv, "version"sv};
// Only writing is listed, so any other command of the clipboard service, such as one that reads,
// is refused.
constexpr std::array kClipboard = {"write_text"sv};
// The store of the two secrets of the local settings; our own service.
constexpr std::array kCredentials = {"delete"sv, "get"sv, "set"sv};
// The outside hosts the page reads itself; our own service.
constexpr std::array kHosts = {"get"sv};
constexpr std::array kDialog = {"message"sv, "open"sv, "save"sv};
// Listing "emit" does not cover "emit_to": is_granted compares whole names, so each variant needs
// its own entry.
constexpr std::array kEvent = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// Whether the 3D scenes are drawn in software; our own service.
constexpr std::array kGraphics = {"renders_in_software"sv};
// The grant covers the command name alone. The arguments of a call, such as the path to open or
// remove, never reach this check, so limits on them have to be kept where the command is carried
// out.
constexpr std::array kFs = {"copy_file"sv,          "create"sv,
                            "exists"sv,             "ftruncate"sv,
                            "mkdir"sv,              "open"sv,
                            "read_dir"sv,           "read_file"sv,
                            "read_text_file"sv,     "read_text_file_lines"sv,
                            "read_text_file_lines_next"sv, "remove"sv,
                            "rename"sv,             "truncate"sv,
                            "write"sv,              "write_file"sv,
                            "write_text_file"sv};
constexpr std::array kHttp = {"fetch"sv, "fetch_cancel"sv, "fetch_cancel_body"sv, "fetch_read_body"sv,
                              "fetch_send"sv};
constexpr std::array kImage = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr std::array kLocale = {"get_locale"sv};
constexpr std::array kLog = {"log"sv};
constexpr std::array kMenu = {"append"sv,
                              "create_default"sv,
                              "get"sv,
                              "insert"sv,
                              "is_checked"sv,
                              "is_enabled"sv,
                              "items"sv,
                              "new"sv,
                              "popup"sv,
                              "prepend"sv,
                              "remove"sv,
                              "remove_at"sv,
                              "set_accelerator"sv,
                              "set_as_app_menu"sv,
                              "set_as_help_menu_for_nsapp"sv,
                              "set_as_window_menu"sv,
                              "set_as_windows_menu_for_nsapp"sv,
                              "set_checked"sv,
                              "set_enabled"sv,
                              "set_icon"sv,
                              "set_text"sv,
                              "text"sv};
constexpr std::array kOpener = {"open_path"sv, "open_url"sv, "reveal_item_in_dir"sv};
constexpr std::array kOs = {"arch"sv,   "exe_extension"sv, "family"sv,   "hostname"sv,
                            "locale"sv, "os_type"sv,       "platform"sv, "version"sv};
constexpr std::array kPath = {"basename"sv,  "dirname"sv,   "extname"sv, "is_absolute"sv,
                              "join"sv,      "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::array kProcess = {"exit"sv, "restart"sv};
constexpr std::array kResources = {"close"sv};
constexpr std::array kShell = {"open"sv};
constexpr std::array kTray = {"get_by_id"sv,
                              "new"sv,
                              "remove_by_id"sv,
                              "set_icon"sv,
                              "set_icon_as_template"sv,
                              "set_icon_with_as_template"sv,
                              "set_menu"sv,
                              "set_show_menu_on_left_click"sv,
                              "set_temp_dir_path"sv,
                              "set_title"sv,
                              "set_tooltip"sv,
                              "set_visible"sv};
constexpr std::array kUpdater = {"check"sv, "download"sv, "download_and_install"sv, "install"sv};
constexpr std::array kWebview = {"create_webview_window"sv, "get_all_webviews"sv, "internal_toggle_devtools"sv,
                                 "webview_position"sv, "webview_size"sv};
// Queries and destroy only: nothing that moves, resizes, shows, hides or retitles a window.
constexpr std::array kWindow = {"activity_name"sv,
                                "available_monitors"sv,
                                "current_monitor"sv,
                                "cursor_position"sv,
                                "destroy"sv,
                                "get_all_windows"sv,
                                "inner_position"sv,
                                "inner_size"sv,
                                "internal_toggle_maximize"sv,
                                "is_always_on_top"sv,
                                "is_closable"sv,
                                "is_decorated"sv,
                                "is_enabled"sv,
                                "is_focused"sv,
                                "is_fullscreen"sv,
                                "is_maximizable"sv,
                                "is_maximized"sv,
                                "is_minimizable"sv,
                                "is_minimized"sv,
                                "is_resizable"sv,
                                "is_visible"sv,
                                "monitor_from_point"sv,
                                "outer_position"sv,
                                "outer_size"sv,
                                "primary_monitor"sv,
                                "scale_factor"sv,
                                "scene_identifier"sv,
                                "theme"sv,
                                "title"sv};
constexpr std::array kWindowState = {"filename"sv, "restore_state"sv, "save_window_state"sv};

// Ties each service name, the text between "plugin:" and the bar, to its array. The spans point
// into the constant arrays above, which live as long as the program. A new service command needs
// its name in an array and the service in this table: with an implementation alone it is refused,
// and with a grant alone it is reported as not found.
const std::array kGrants = {
    ServiceGrant{"app", kApp},
    ServiceGrant{"clipboard-manager", kClipboard},
    ServiceGrant{"credentials", kCredentials},
    ServiceGrant{"dialog", kDialog},
    ServiceGrant{"event", kEvent},
    ServiceGrant{"fs", kFs},
    ServiceGrant{"graphics", kGraphics},
    ServiceGrant{"hosts", kHosts},
    ServiceGrant{"http", kHttp},
    ServiceGrant{"image", kImage},
    ServiceGrant{"locale", kLocale},
    ServiceGrant{"log", kLog},
    ServiceGrant{"menu", kMenu},
    ServiceGrant{"opener", kOpener},
    ServiceGrant{"os", kOs},
    ServiceGrant{"path", kPath},
    ServiceGrant{"process", kProcess},
    ServiceGrant{"resources", kResources},
    ServiceGrant{"shell", kShell},
    ServiceGrant{"tray", kTray},
    ServiceGrant{"updater", kUpdater},
    ServiceGrant{"webview", kWebview},
    ServiceGrant{"window", kWindow},
    ServiceGrant{"window-state", kWindowState},
};

// Returns a pointer into kGrants, valid for the life of the program, or null for a service without
// an entry. Callers must test for null before they read the commands.
const ServiceGrant* find_grant(std::string_view service) {
  auto it = std::ranges::find(kGrants, service, &ServiceGrant::service);
  return it == kGrants.end() ? nullptr : &*it;
}

}  // namespace

// The view refers to the static table itself, so a caller may keep it and must not expect a copy.
std::span<const ServiceGrant> service_grants() { return kGrants; }

// Looks at the service name only. A known service can still refuse the command, which is why
// refuse_invocation also calls is_granted.
bool is_known_service(std::string_view service) { return find_grant(service) != nullptr; }

bool is_granted(std::string_view service, std::string_view command) {
  const ServiceGrant* grant = find_grant(service);
  // The null test comes first because an unknown service has no command list to search. An empty
  // command name is refused too, since no array holds an empty string.
  return grant && std::ranges::find(grant->commands, command) != grant->commands.end();
}

// "main" must match exactly, so "main2" fails, while "plugin-" is a prefix and passes even with
// nothing after it. Whoever labels a new window thereby decides whether it gets the service
// commands.
bool window_is_granted(std::string_view label) { return label == "main" || label.starts_with("plugin-"); }

// own_path gives nothing for a foreign origin, and the inert routes share our origin but carry
// outside content, so both tests are needed. Query and fragment are already cut off when the route
// is checked.
bool is_own_page(std::string_view page_url) {
  auto path = own_path(page_url);
  return path && !is_inert_route(*path);
}

// The order of the checks decides which text the caller sees. With a service that is not in the
// table, the answer is "not found" if nothing implements it and "not allowed" if something does. A
// granted command that nobody implements passes the access check and is then "not found".
std::optional<std::string> refuse_invocation(std::string_view command, std::string_view window_label,
                                             std::string_view page_url, bool implemented) {
  constexpr std::string_view kPrefix = "plugin:";
  // A document from outside must never reach our own commands (save_file writes anywhere).
  if (!command.starts_with(kPrefix)) {
    // Neither the window label nor `implemented` is looked at for own commands, so an own command
    // that does not exist passes here and has to be dealt with by the caller.
    if (is_own_page(page_url)) return std::nullopt;
    return fmt::format("Command {} not allowed by ACL", command);
  }
  // For "plugin:fs|exists" the rest is "fs|exists", the bar is at 2, the service is "fs" and the
  // name is "exists".
  const std::string_view rest = command.substr(kPrefix.size());
  const auto bar = rest.find('|');
  const std::string_view service = rest.substr(0, bar);
  // Without a bar, substr(0, npos) above makes the whole rest the service, and the name stays
  // empty, which is_granted refuses. Adding 1 to npos would wrap to 0 and wrongly reuse the
  // service as the name.
  const std::string_view name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  if (!is_known_service(service) && !implemented) return fmt::format("Command {} not found", command);
  // All three conditions must hold, and they share one text, so the caller cannot tell from it
  // which one failed.
  if (!is_granted(service, name) || !window_is_granted(window_label) || !is_own_page(page_url)) {
    return fmt::format("Command {} not allowed by ACL", command);
  }
  if (!implemented) return fmt::format("Command {} not found", command);
  return std::nullopt;
}

}  // namespace tessary::platform
