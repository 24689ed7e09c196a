#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/app_scheme.h"
#include "platform/asset_table.h"
#include "platform/backend.h"
#include "platform/event_bus.h"
#include "platform/invocation.h"
#include "platform/native_events.h"
#include "platform/paths.h"
#include "platform/webview.h"
#include "support/host_settings.h"
#include "support/shared_values.h"

namespace tessary::platform {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  const AssetTable* assets = nullptr;
  bool automation = false;  // driven by WebDriver: the page exposes its bridge to tests
  HostSettings hosts;       // where the outside services are, read at start-up
  // This program as it was started: a restart runs this file again (after
  // an update the running program's own file is no longer the one at this path).
  std::filesystem::path executable{};
  std::vector<std::string> arguments{};  // after the program name
  // The base64 text of the minisign public key that every update must be signed with.
  std::string update_public_key{};
};

enum class RunEvent { Ready, Exit };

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
    return shared_values_.manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return shared_values_.state<T>();
  }
  SharedValues& shared_values() { return shared_values_; }

  // Sends an event to every webview and to the native listeners; from any thread.
  std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload);
  EventId listen(std::string event, EventHandler handler) { return events_.listen(std::move(event), std::move(handler)); }
  EventId once(std::string event, EventHandler handler) { return events_.once(std::move(event), std::move(handler)); }
  void unlisten(EventId id) { events_.unlisten(id); }

  // Sends an event to one window's webview and to the native listeners.
  std::expected<void, std::string> emit_to(const std::string& window_label, const std::string& event,
                                           const nlohmann::ordered_json& payload);
  // An event a page sends: it reaches the native listeners only, never other pages.
  std::expected<void, std::string> deliver_page_event(const std::string& window_label, const std::string& event,
                                                      const nlohmann::json& payload);

  // What the pages listen for, so that the native side knows what a page
  // waits for (a close request); forgotten when the page loads anew.
  EventId add_page_listener(const std::string& window_label, std::string event);
  void remove_page_listener(const std::string& window_label, EventId id);
  bool page_listens(const std::string& window_label, std::string_view event) const;

  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  // A framework service command such as "plugin:app|version", answered by the framework itself.
  void register_service_command(std::string name, ServiceCommand command);
  void on_setup(SetupHook hook) { setup_hook_ = std::move(hook); }
  void on_run_event(RunEventHook hook) { run_event_hook_ = std::move(hook); }

  // A script message from a webview (main thread): an invocation or an event.
  // `page_url` is the address of the page that sent it (the backend always
  // passes it; the default, one of our own pages, serves tests).
  void handle_message(const std::string& window_label, nlohmann::json message,
                      std::shared_ptr<InvokeReply> reply, const std::string& page_url = kOwnEntryPage);
  // Called by the backend when files are dropped on a window or a window is gone.
  void handle_drop(const std::string& window_label, std::vector<std::string> paths);
  void handle_window_closed(const std::string& window_label);
  void handle_page_load(const std::string& window_label);
  // The process of a window's page died. A window opened at run time (a
  // plug-in's) goes, since its page can neither answer nor close it.
  void handle_page_crashed(const std::string& window_label);
  // The user asked to close a window: true when its page listens for the
  // request and has been told (the window stays open), false to close it.
  bool handle_close_request(const std::string& window_label);

  Webview* window(const std::string& label);
  std::vector<std::string> window_labels() const;
  // Opens another window (main thread); fails when the label is taken.
  std::expected<Webview*, std::string> create_window(const WindowConfig& config);

  void post_to_main(std::function<void()> task) { backend_->post(std::move(task)); }
  // The native parts of the services (dialogs, clipboard); main thread only.
  Backend& backend() { return *backend_; }

  // Shows the folder picker and waits for the answer. Call from a worker
  // thread, never from the main thread.
  std::optional<std::string> pick_folder_blocking();

  // Creates the configured windows, runs the set-up hook, then the loop.
  // Returns the process exit status.
  int run();
  // Ends the run loop; run() then returns `code`.
  void exit(int code = 0);
  // Ends the run loop to start the program again; the caller of run() re-executes it.
  void restart();
  bool restart_requested() const { return restart_requested_.load(); }

 private:
  void handle_page_emit(const std::string& window_label, const nlohmann::json& message, InvokeReply& reply);
  void dispatch_invoke(Invocation invocation);
  static std::expected<std::string, std::string> event_script(const std::string& event,
                                                              const nlohmann::ordered_json& payload);
  // Evaluates the script in every window's page, on the main thread.
  void dispatch_to_pages(std::string script);

  AppConfig config_;
  std::unique_ptr<Backend> backend_;
  PathService paths_;
  EventBus events_;
  InvokeHandler invoke_handler_;
  std::unordered_map<std::string, ServiceCommand> services_;
  SetupHook setup_hook_;
  RunEventHook run_event_hook_;

  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_requested_{false};

  struct PageListener {
    EventId id;
    std::string window_label;
    std::string event;
  };
  mutable std::mutex page_listeners_mutex_;
  EventId next_page_listener_ = 1;
  std::vector<PageListener> page_listeners_;

  SharedValues shared_values_;

  mutable std::mutex windows_mutex_;  // the map is changed on the main thread only
  std::map<std::string, std::unique_ptr<Webview>> windows_;
};

}  // namespace tessary::platform
