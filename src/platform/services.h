#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The framework services the page calls as "plugin:<service>|<command>", each
// in its own file; the comment at the top of each file gives its commands'
// arguments and answers.
namespace tessary::platform {

class Application;

// Manages the shared values the services use (the fs scope) and registers
// every service, in the order of start-up.
void register_services(Application& app);

void register_app_service(Application& app);
void register_clipboard_service(Application& app);
void register_credentials_service(Application& app);
void register_dialog_service(Application& app);
void register_event_service(Application& app);
void register_graphics_service(Application& app);
void register_http_service(Application& app);
void register_locale_service(Application& app);
void register_log_service(Application& app);
void register_opener_service(Application& app);
void register_path_service(Application& app);
void register_process_service(Application& app);
void register_shell_service(Application& app);
void register_updater_service(Application& app);
void register_webview_service(Application& app);
void register_window_state_service(Application& app);

// The locale named by LC_ALL, LC_MESSAGES or LANG as a tag like "en-GB";
// nothing for "C" and "POSIX".
std::optional<std::string> locale_from_environment();
std::optional<std::string> locale_tag(std::string_view value);

// Opens a URI (a web address, or a file: URI) in the user's default program.
std::expected<void, std::string> open_with_default_program(const std::string& uri);

// Replaces this process by `executable` started with `arguments` (after the
// program name). Returns only when that fails, with the reason.
std::string restart_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// The shell service's built-in address check.
bool shell_may_open(const std::string& address);

}  // namespace tessary::platform
