/*
 * Carries one plug-in conversation on the calling thread: the module's digest is checked, a host
 * process is launched and loaded with the module, and then calls and answers alternate. Each
 * output is parsed and passed to the message hook before the next answer is awaited, so at most
 * one question is open at a time. The callbacks refer to the caller's hooks, which must outlive
 * the run.
 */
#include "features/plugins/plugin_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "features/plugins/plugin_folder.h"
#include "support/card_path.h"
#include "support/digest.h"
#include "support/http_client.h"
#include "support/read_file.h"

namespace tessary::plugins {

namespace {

constexpr const char* kOpenUrl = "open_url";
constexpr const char* kPrintMsg = "print_msg";

bool is_web_address(std::string_view text) {
  const auto origin = http::url_origin(text);
  return origin && (origin->scheme == "http" || origin->scheme == "https") && !origin->host.empty() &&
         http::is_fetchable_url(text);
}

// The two host functions: texts in, 0 out; a failure traps into the plug-in.
HostCallbacks host_callbacks(const RunHooks& hooks) {
  HostCallbacks callbacks;
  callbacks.host_function = [&hooks](std::string_view name,
                                     std::string_view argument) -> std::expected<std::string, std::string> {
    if (!is_valid_utf8(argument)) return std::unexpected(fmt::format("{}: the text is not UTF-8", name));
    const std::string text(argument);
    if (name == kPrintMsg) {
      hooks.print(text);
      return std::string();
    }
    if (name == kOpenUrl) {
      if (!is_web_address(text)) return std::unexpected(fmt::format("Not an http or https address: {}", text));
      TRY(hooks.open_url(text));
      return std::string();
    }
    return std::unexpected(fmt::format("{} is not offered", name));
  };
  callbacks.log = hooks.log;
  return callbacks;
}

}  // namespace

std::expected<void, Error> run_plugin_blocking(const RunRequest& request, AnswerChannel& answers,
                                               const RunHooks& hooks) {
  auto module = TRY(read_whole_file(request.plugin_folder / kModuleFile));
  // The module that runs is the one that was downloaded: a changed file waits for a new install.
  auto meta = read_plugin_meta(request.plugin_folder / kMetaFile);
  // A record that cannot be read is treated like a digest that differs, so nothing is launched in
  // either case.
  if (!meta || meta->sha256 != digest::sha256_hex(module)) {
    return std::unexpected(Error::message(
        "The plug-in's module is not the one that was installed; install the plug-in again to run it"));
  }

  auto process = TRY(request.launcher->launch());
  // Handing the switch over before the load lets the application stop a module that hangs while
  // loading.
  hooks.started(process->kill_switch());

  protocol::LoadRequest load;
  load.manifest.config = {{"locale", request.locale}};
  load.manifest.allowed_hosts = request.allowed_hosts;
  load.manifest.host_functions = {kOpenUrl, kPrintMsg};
  load.folders = {{"pocket", request.card_root}, {"host", request.plugin_folder / kHostFolder}};
  // The digest was taken above, because the bytes are moved out here.
  load.module = std::move(module);
  const HostCallbacks callbacks = host_callbacks(hooks);
  TRY(process->load(load, callbacks));

  // One call and its message to the user; true when the plug-in has finished.
  auto converse = [&](std::string_view function, const std::string& input) -> std::expected<bool, Error> {
    auto output = TRY(process->call(function, input, callbacks));
    auto message = json::from_text<PluginMessage>(output);
    if (!message) return std::unexpected(Error::message(message.error().message));
    if (auto sent = hooks.message(*message); !sent) return std::unexpected(Error::message(sent.error()));
    return std::holds_alternative<Exit>(*message);
  };

  // A plug-in that answers `start` with Exit ends the run without an answer being popped.
  auto finished = converse("start", "");
  if (!finished) return std::unexpected(finished.error());
  while (!*finished) {
    auto answer = answers.pop();
    if (!answer) return {};  // the window that asked is gone
    finished = converse("handle_response", json::to_text(*answer));
    if (!finished) return std::unexpected(finished.error());
  }
  return {};
}

// The first variable that is set and not empty wins, so an empty LC_ALL falls through to
// LC_MESSAGES. "de_AT.UTF-8@euro" is cut to "de_AT" and becomes "de-AT".
std::string plugin_locale_tag() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable); value && *value) {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find('.'));
  name = name.substr(0, name.find('@'));
  // Tested after the cuts, so "C.UTF-8" also ends as "en-GB".
  if (name.empty() || name == "C" || name == "POSIX") return "en-GB";
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace tessary::plugins
