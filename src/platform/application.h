#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/asset_table.h"
#include "platform/backend.h"
#include "platform/event_bus.h"
#include "platform/invocation.h"
#include "platform/paths.h"
#include "platform/webview.h"
#include "support/host_settings.h"

namespace tessary::platform {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  const AssetTable* assets = nullptr;
  bool automation = false;  // driven by WebDriver: the page exposes its bridge to tests
  HostSettings hosts;       // where the outside services are, read at start-up
};

enum class RunEvent { Ready, Exit };

// Name of the native event that carries files dropped on a window: {"paths": [...]}.
inline constexpr const char* kDragDropEvent = "tessary://drag-drop";
// Native events a window sends when it is gone or its page starts loading anew: {"label": ...}.
inline constexpr const char* kWindowClosedEvent = "tessary://window-closed";
inline constexpr const char* kPageLoadEvent = "tessary://page-load";

// The application object: windows, shared state, the invoke and event
// bridge, the path service and the hooks of the run.
class Application {
 public:
  using InvokeHandler = std::function<bool(Invocation&)>;
  using ServiceCommand = std::function<void(Invocation&)>;
  using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
  using RunEventHook = std::function<void(Application&, RunEvent)>;

  Application(AppConfig config, std::unique_ptr<Backend> backend);
  ~Application();

  const AppConfig& config() const { return config_; }
  const PathService& paths() const { return paths_; }

  // Typed shared state. manage() keeps the first value of a type and
  // returns false for later ones.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Sends an event to every webview and to the native listeners; from any thread.
  std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload);
  EventId listen(std::string event, EventHandler handler) { return events_.listen(std::move(event), std::move(handler)); }
  EventId once(std::string event, EventHandler handler) { return events_.once(std::move(event), std::move(handler)); }
  void unlisten(EventId id) { events_.unlisten(id); }

  // Sends an event to one window's webview and to the native listeners.
  std::expected<void, std::string> emit_to(const std::string& window_label, const std::string& event,
                                           const nlohmann::ordered_json& payload);

  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  // A framework service command such as "plugin:app|version", answered by the framework itself.
  void register_service_command(std::string name, ServiceCommand command);
  void on_setup(SetupHook hook) { setup_hook_ = std::move(hook); }
  void on_run_event(RunEventHook hook) { run_event_hook_ = std::move(hook); }

  // A script message from a webview (main thread): an invocation or an event.
  void handle_message(const std::string& window_label, const nlohmann::json& message,
                      std::shared_ptr<InvokeReply> reply);
  // Called by the backend when files are dropped on a window or a window is gone.
  void handle_drop(const std::string& window_label, std::vector<std::string> paths);
  void handle_window_closed(const std::string& window_label);
  void handle_page_load(const std::string& window_label);

  Webview* window(const std::string& label);
  std::vector<std::string> window_labels() const;
  // Opens another window (main thread); fails when the label is taken.
  std::expected<Webview*, std::string> create_window(const WindowConfig& config);

  void post_to_main(std::function<void()> task) { backend_->post(std::move(task)); }

  // Shows the folder picker and waits for the answer. Call from a worker
  // thread, never from the main thread.
  std::optional<std::string> pick_folder_blocking();

  // Creates the configured windows, runs the set-up hook, then the loop.
  // Returns the process exit status.
  int run();
  void exit();

 private:
  void handle_page_emit(const std::string& window_label, const nlohmann::json& message, InvokeReply& reply);
  void dispatch_invoke(Invocation invocation);
  static std::expected<std::string, std::string> event_script(const std::string& event,
                                                              const nlohmann::ordered_json& payload);

  AppConfig config_;
  std::unique_ptr<Backend> backend_;
  PathService paths_;
  EventBus events_;
  InvokeHandler invoke_handler_;
  std::unordered_map<std::string, ServiceCommand> services_;
  SetupHook setup_hook_;
  RunEventHook run_event_hook_;

  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;

  mutable std::mutex windows_mutex_;  // the map is changed on the main thread only
  std::map<std::string, std::unique_ptr<Webview>> windows_;
};

}  // namespace tessary::platform
