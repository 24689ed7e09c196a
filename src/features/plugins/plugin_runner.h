#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/plugins/answer_channel.h"
#include "features/plugins/host_launcher.h"
#include "features/plugins/host_process.h"
#include "features/plugins/plugin_records.h"
#include "support/error.h"

namespace tessary::plugins {

// What one run needs beside the plug-in's folder.
struct RunRequest {
  HostLauncher* launcher = nullptr;  // starts the plug-in host
  std::filesystem::path plugin_folder;
  std::filesystem::path card_root;  // mapped as "pocket"
  std::string locale;               // the "locale" configuration value
  std::vector<std::string> allowed_hosts;
};

// How a run reaches the user and the application.
struct RunHooks {
  // Called with the run's kill switch once its process exists, before the module loads.
  std::function<void(std::shared_ptr<KillSwitch>)> started;
  // "plugin-plugin-message"; a failure ends the run with its text.
  std::function<std::expected<void, std::string>(const PluginMessage&)> message;
  // "plugin-log", for what the plug-in prints; failures are its own concern.
  std::function<void(const std::string&)> print;
  // Opens an http or https address in the user's browser.
  std::function<std::expected<void, std::string>(const std::string&)> open_url;
  // The plug-in's log calls and what it writes to its standard output and error.
  std::function<void(int32_t level, std::string_view text)> log;
};

// Runs the plug-in's conversation: `start`, then `handle_response` with each
// answer, until the plug-in says Exit or the channel closes. The module must
// be the one "metadata.json" recorded at install time.
std::expected<void, Error> run_plugin_blocking(const RunRequest& request, AnswerChannel& answers,
                                               const RunHooks& hooks);

// The locale tag the plug-in is given: the system's locale name for the user
// ("en-GB" when it has none), cut before "." and "@", "_" turned into "-".
std::string plugin_locale_tag();

}  // namespace tessary::plugins
