/*
 * Installs, runs, stops and removes plug-ins. A run blocks its command while the plug-in works:
 * messages and log text go out as events to the window that asked, and that window's answers come
 * back through a channel shared by the listeners, the stop action and the runner. Meanwhile the
 * run's handle sits in the state's table under the plug-in id, and kill and uninstall take it out
 * before using it. When the run ends, it removes its own entry and its listeners.
 */
#include "commands/plugins.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "features/plugins/answer_channel.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/plugin_folder.h"
#include "features/plugins/plugin_installer.h"
#include "features/plugins/plugin_runner.h"
#include "features/plugins/repository_address.h"
#include "platform/native_events.h"
#include "services/app_context.h"
#include "support/json_record.h"
#include "support/log.h"

namespace tessary::plugins {

namespace {

namespace fs = std::filesystem;

// The first two events go from here to the window; the third comes from the window and is listened
// for here.
constexpr const char* kPluginMessageEvent = "plugin-plugin-message";
constexpr const char* kPluginLogEvent = "plugin-log";
constexpr const char* kHostMessageEvent = "plugin-host-message";

auto logger() { return log::target("tessary::commands::plugins"); }

// The application registers its own at start-up; one made here is kept for later calls.
std::shared_ptr<PluginEnvironment> environment(const CommandContext& ctx) {
  if (auto found = ctx.app->state<PluginEnvironment>()) return found;
  auto made = std::make_shared<PluginEnvironment>();
  // On Linux /proc/self/exe links to the running program, so the launcher is given this very
  // executable.
  made->launcher = std::make_shared<HostLauncher>("/proc/self/exe");
  ctx.app->manage(std::move(made));
  // Looked up again because the pointer was moved away above; the caller thus shares the
  // registered environment.
  return ctx.app->state<PluginEnvironment>();
}

// I/O errors are passed on as such; errors of other kinds are reduced to their text.
CommandError plugin_error(const Error& error) {
  return error.kind() == Error::Kind::Io ? CommandError::io(error) : CommandError::text(error.text());
}

// A level other than the four named ones is logged as an error, so a message with an unexpected
// number is not lost.
spdlog::level::level_enum log_level(int32_t level) {
  switch (level) {
    case protocol::kTrace: return spdlog::level::trace;
    case protocol::kDebug: return spdlog::level::debug;
    case protocol::kInfo: return spdlog::level::info;
    case protocol::kWarn: return spdlog::level::warn;
    default: return spdlog::level::err;
  }
}

// The running-plug-in entry of an id, taken out of the table.
std::optional<PluginCancelHandle> take_run(TessaryState& state, const std::string& id) {
  // Finding and erasing share one lock, so of two callers racing for the same id only one gets the
  // handle and the other gets nullopt. The caller uses the handle after the mutex has been
  // released.
  std::lock_guard lock(state.plugin_table.mutex);
  auto found = state.plugin_table.runs.find(id);
  if (found == state.plugin_table.runs.end()) return std::nullopt;
  PluginCancelHandle handle = std::move(found->second);
  state.plugin_table.runs.erase(found);
  return handle;
}

// The window's conversation: its answers go into the channel, which closes
// when the window goes or loads anew. Answers from other windows are not its.
class WindowListeners {
 public:
  WindowListeners(AppContext& app, const std::string& window, std::shared_ptr<AnswerChannel> answers)
      : app_(app) {
    // The callbacks own copies of the window label and of the channel pointer, so they do not
    // depend on the caller's variables.
    ids_.push_back(app.listen(kHostMessageEvent, [window, answers](const platform::Event& event) {
      if (event.source_window != window) return;
      // A payload that is not an answer is dropped; the plug-in keeps waiting.
      if (auto message = json::from_value<HostMessage>(event.payload)) answers->push(std::move(*message));
    }));
    for (const char* gone : {platform::kWindowClosedEvent, platform::kPageLoadEvent}) {
      ids_.push_back(app.listen(gone, [window, answers](const platform::Event& event) {
        if (event.source_window == window) answers->close();
      }));
    }
  }
  ~WindowListeners() {
    for (platform::EventId id : ids_) app_.unlisten(id);
  }
  // A copy would unlisten the same ids a second time.
  WindowListeners(const WindowListeners&) = delete;
  WindowListeners& operator=(const WindowListeners&) = delete;

 private:
  AppContext& app_;
  std::vector<platform::EventId> ids_;
};

CommandReply list_and_install_plugins(const CommandContext& ctx, const CommandArgs& args) {
  logger()->debug("Command: list_and_install_plugins");
  // The data folder is where plug-ins are kept, so nothing is fetched or prepared before it is
  // known.
  auto data_dir = ctx.app->paths().data_dir();
  if (!data_dir) return std::unexpected(CommandError::framework(data_dir.error()));
  const HostSettings& hosts = ctx.app->hosts();
  InstallSettings settings;
  settings.data_dir = *data_dir;
  settings.api_base = hosts.code_hosting_api;
  settings.web_host = web_host_of(hosts.code_hosting);
  settings.token_hosts = hosts.token_hosts();
  const auto env = environment(ctx);
  settings.ca_file = env->ca_file;
  // The plug-ins are on show: a run may follow, and its host can start now.
  if (env->launcher && !args.strings("pluginUrls").empty()) env->launcher->prepare();
  auto installed =
      plugins::update_plugins(args.strings("pluginUrls"), args.optional_string("githubToken"), settings);
  if (!installed) return std::unexpected(plugin_error(installed.error()));
  nlohmann::ordered_json reply = nlohmann::ordered_json::array();
  for (const auto& plugin : *installed) reply.push_back(json::to_value(plugin));
  return reply;
}

CommandReply run_plugin(const CommandContext& ctx, const CommandArgs& args) {
  const std::string id = args.string("pluginId");
  logger()->debug("Command: run_plugin for {}", id);
  // Copies the path and releases the card lock at the end of this statement, so a long run does
  // not hold it.
  const fs::path card_root = *ctx.state->pocket_path.read();
  auto data_dir = ctx.app->paths().data_dir();
  if (!data_dir) return std::unexpected(CommandError::framework(data_dir.error()));
  // A run has to map the card as "pocket": there is none to map yet.
  if (card_root.empty()) return std::unexpected(CommandError::text("No card folder is open"));
  const std::string locale = plugin_locale_tag();
  // An id that names no single folder, or a folder that holds no plug-in, is not installed.
  auto folder = plugin_folder(*data_dir, id);
  if (!folder || !holds_plugin(*folder)) return std::unexpected(CommandError::io(Error::io(ENOENT)));
  auto info = read_plugin_info(*folder / kInfoFile);
  if (!info) return std::unexpected(plugin_error(info.error()));

  const auto env = environment(ctx);
  if (!env->launcher) return std::unexpected(CommandError::framework("plug-ins cannot run here"));
  AppContext& app = *ctx.app;
  const std::string window = ctx.window_label;
  auto answers = std::make_shared<AnswerChannel>();
  // Listening begins before the plug-in starts, so that an answer to its very first message is not
  // missed. The optional allows the listeners to be removed at a chosen point after the run.
  std::optional<WindowListeners> listening(std::in_place, app, window, answers);

  RunHooks hooks;
  // The run can be reached by kill and uninstall only from the moment this hook has stored its
  // handle.
  hooks.started = [&](std::shared_ptr<KillSwitch> kill_switch) {
    // Both actions share ownership of the kill switch, so a handle already taken from the table
    // can still be used after the run has ended. The second action also closes the answer channel,
    // and does so before it stops the run.
    PluginCancelHandle handle{[kill_switch] { kill_switch->cancel(); },
                              [kill_switch, answers] {
                                answers->close();
                                kill_switch->stop();
                              }};
    std::lock_guard lock(ctx.state->plugin_table.mutex);
    ctx.state->plugin_table.runs[id] = std::move(handle);
  };
  // The outcome of sending a message is returned to the runner, whereas a log line that cannot be
  // sent is dropped.
  hooks.message = [&](const PluginMessage& message) {
    return app.emit_to(window, kPluginMessageEvent, json::to_value(message));
  };
  hooks.print = [&](const std::string& text) { (void)app.emit_to(window, kPluginLogEvent, text); };
  hooks.open_url = [&](const std::string& url) -> std::expected<void, std::string> {
    // The opener is optional in the environment; without one the runner gets an error text and the
    // call is not attempted.
    if (!env->open_url) return std::unexpected(std::string("no browser to open addresses with"));
    return env->open_url(url);
  };
  hooks.log = [&](int32_t level, std::string_view text) { logger()->log(log_level(level), "Plugin {}: {}", id, text); };

  // The allowed hosts come from the plug-in's own info file, read afresh for this run.
  const RunRequest request{env->launcher.get(), *folder, card_root, locale, info->allowed_hosts};
  std::expected<void, Error> ran;
  // An exception is caught here so that the entry is still taken out of the table below; otherwise
  // it would outlive the run.
  try {
    ran = run_plugin_blocking(request, *answers, hooks);
  } catch (const std::exception& failure) {
    logger()->error("Plugin thread panicked: {}", failure.what());
  }
  (void)take_run(*ctx.state, id);  // dropped, not cancelled
  listening.reset();
  if (!ran) return std::unexpected(CommandError::text(ran.error().text()));
  return nullptr;
}

// Answers null as well when the id has no entry, for example because the run has already ended.
CommandReply kill_plugin(const CommandContext& ctx, const CommandArgs& args) {
  // Nothing is logged: the page calls this as its windows close.
  if (auto run = take_run(*ctx.state, args.string("pluginId"))) run->cancel();
  return nullptr;
}

CommandReply uninstall_plugin(const CommandContext& ctx, const CommandArgs& args) {
  const std::string id = args.string("pluginId");
  logger()->debug("Command: uninstall_plugin for {}", id);
  auto data_dir = ctx.app->paths().data_dir();
  if (!data_dir) return std::unexpected(CommandError::framework(data_dir.error()));
  auto folder = plugin_folder(*data_dir, id);
  // Uninstalling a plug-in that is not there counts as success, so asking twice gives the same
  // answer.
  if (!folder || !holds_plugin(*folder)) {
    logger()->warn("Plugin directory not found for {}. Nothing to uninstall.", id);
    return nullptr;
  }
  // A run of the plug-in would go on writing into the folder being removed.
  if (ctx.state) {
    if (auto run = take_run(*ctx.state, id)) run->stop();
  }
  logger()->debug("Found plugin directory for {}. Removing files...", id);
  std::error_code error;
  // With an error code the removal reports failures without throwing. What was deleted before a
  // failure stays deleted.
  fs::remove_all(*folder, error);
  if (error) {
    const Error failure = Error::io(error);
    logger()->error("Failed to remove plugin directory for {}: {}", id, failure.text());
    return std::unexpected(CommandError::io(failure));
  }
  logger()->info("Successfully uninstalled plugin: {}", id);
  return nullptr;
}

}  // namespace

void bind_plugin_commands(std::map<std::string, CommandBody>& table) {
  table["list_and_install_plugins"] = list_and_install_plugins;
  table["run_plugin"] = run_plugin;
  table["kill_plugin"] = kill_plugin;
  table["uninstall_plugin"] = uninstall_plugin;
}

}  // namespace tessary::plugins
