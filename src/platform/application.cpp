/*
 * Connects the native side with the pages in its windows. Messages from a page come in through
 * handle_message: an emit goes to the native listeners, an invoke passes the permission check and
 * then reaches a service command or the general handler. Events go the other way as scripts posted
 * to the backend and evaluated in the windows. The window table and the list of page listeners
 * each have their own mutex. run opens the configured windows, calls the hooks and stays in the
 * backend's loop until it ends.
 */
#include "platform/application.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "platform/automation_answers.h"
#include "platform/permissions.h"
#include "support/error.h"
#include "support/http_client.h"
#include "support/log.h"

namespace tessary::platform {

using nlohmann::json;

Application::Application(AppConfig config, std::unique_ptr<Backend> backend)
    : config_(std::move(config)), backend_(std::move(backend)), paths_(config_.identifier) {
  // End-to-end tests serve every outside host over https under a certificate
  // authority of their own; it stays trusted for the rest of the process.
  if (config_.automation) http::set_default_ca_file(automation_ca_file());
}

// The windows leave the table before they go: a window destroyed here tells
// handle_window_closed, which must not find it and delete it a second time.
Application::~Application() {
  std::map<std::string, std::unique_ptr<Webview>> closing;
  {
    std::lock_guard lock(windows_mutex_);
    closing.swap(windows_);
  }
  // Done after the lock is released, because handle_window_closed takes the same mutex.
  closing.clear();
}

// A second registration under one name replaces the first. Neither this nor the lookup in
// dispatch_invoke takes a lock, so commands have to be registered before pages can send messages.
void Application::register_service_command(std::string name, ServiceCommand command) {
  services_[std::move(name)] = std::move(command);
}

// The script that hands an event to a page's bridge.
std::expected<std::string, std::string> Application::event_script(const std::string& event,
                                                                  const nlohmann::ordered_json& payload) {
  if (!is_valid_event_name(event)) {
    return std::unexpected(fmt::format(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: {}", event));
  }
  std::string text;
  try {
    text = payload.dump();
  } catch (const nlohmann::json::exception& error) {
    // A payload holding text that is not UTF-8 cannot be written: not sent.
    return std::unexpected(std::string(error.what()));
  }
  // Event "sync:done" with {"n":1} gives window.__tessaryDispatch?.("sync:done", {"n":1}); and the
  // "?." makes it do nothing in a page that has no bridge.
  return fmt::format("window.__tessaryDispatch?.({}, {});", json(event).dump(), text);
}

std::expected<void, std::string> Application::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  // Leaves here on a bad name or an unwritable payload, so that neither the pages nor the native
  // listeners get the event.
  auto script = TRY(event_script(event, payload));
  dispatch_to_pages(std::move(script));
  events_.deliver(Event{event, payload, {}});
  return {};
}

void Application::dispatch_to_pages(std::string script) {
  backend_->post([this, script = std::move(script)] {
    // The table is locked when the posted task runs, not when it is posted, so the script goes to
    // the windows open at that time.
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, view] : windows_) view->evaluate_script(script);
  });
}

std::expected<void, std::string> Application::emit_to(const std::string& window_label, const std::string& event,
                                                      const nlohmann::ordered_json& payload) {
  auto script = TRY(event_script(event, payload));
  // The label is captured, not the window, which may be gone when the task runs. An unknown label
  // is therefore no error: the script is dropped and the caller still gets success.
  backend_->post([this, window_label, script = std::move(script)] {
    if (Webview* view = window(window_label)) view->evaluate_script(script);
  });
  events_.deliver(Event{event, payload, {}});
  return {};
}

std::expected<void, std::string> Application::deliver_page_event(const std::string& window_label,
                                                                 const std::string& event, const json& payload) {
  if (!is_valid_event_name(event)) return std::unexpected(fmt::format("invalid event name: {}", event));
  // Drops, closed windows and page loads are told by the backend only; a page must not fake them.
  if (is_native_only_event(event)) return std::unexpected(fmt::format("event {} may only be sent by the application", event));
  // The trip through text turns the page's json into the ordered kind that an Event holds. The
  // label tells listeners which window sent it; the event is not passed on to other pages.
  events_.deliver(Event{event, nlohmann::ordered_json::parse(payload.dump()), window_label});
  return {};
}

EventId Application::add_page_listener(const std::string& window_label, std::string event) {
  std::lock_guard lock(page_listeners_mutex_);
  // One counter serves all windows, so an id is not given out twice.
  const EventId id = next_page_listener_++;
  page_listeners_.push_back({id, window_label, std::move(event)});
  return id;
}

void Application::remove_page_listener(const std::string& window_label, EventId id) {
  std::lock_guard lock(page_listeners_mutex_);
  // Id and window must both match, so one page cannot remove another page's listener by guessing
  // its number.
  std::erase_if(page_listeners_, [&](const PageListener& listener) {
    return listener.id == id && listener.window_label == window_label;
  });
}

bool Application::page_listens(const std::string& window_label, std::string_view event) const {
  std::lock_guard lock(page_listeners_mutex_);
  return std::ranges::any_of(page_listeners_, [&](const PageListener& listener) {
    return listener.window_label == window_label && listener.event == event;
  });
}

// True means that the page listens and the event was handed on to it; false that nobody there was
// asked, or that the event could not be written.
bool Application::handle_close_request(const std::string& window_label) {
  if (!page_listens(window_label, kCloseRequestedEvent)) return false;
  return emit_to(window_label, kCloseRequestedEvent, nlohmann::ordered_json{{"label", window_label}}).has_value();
}

namespace {

constexpr const char* kInvalidMessage = "invalid bridge message";

// A member that is there and holds text, else nothing.
const json* text_member(const json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

void Application::handle_message(const std::string& window_label, json message,
                                 std::shared_ptr<InvokeReply> reply, const std::string& page_url) {
  // `kind` stays null for a message that is no object or whose kind is missing or not text; such a
  // message falls through to the rejection below.
  const json* kind = message.is_object() ? text_member(message, "kind") : nullptr;
  if (kind && *kind == "emit") {
    // An emit is answered before the call returns, so a reference to the reply is enough; an
    // invoke takes ownership of it.
    handle_page_emit(window_label, message, *reply);
    return;
  }
  const json* command = kind && *kind == "invoke" ? text_member(message, "cmd") : nullptr;
  if (!command) {
    reply->reject(kInvalidMessage);
    return;
  }
  Invocation invocation;
  invocation.command = command->get<std::string>();
  invocation.window_label = window_label;
  invocation.page_url = page_url;
  invocation.reply = std::move(reply);
  // Arguments that are bytes themselves (a Uint8Array in place of the
  // object, as the bridge restores it) are a bytes payload, not a missing key.
  auto given = message.find("args");
  // A "bytes" member wins over "args", and its content is not read here: the empty binary only
  // marks the kind of payload. Without either member the command gets an empty object, so
  // {"kind":"invoke","cmd":"x"} arrives with {}.
  json args = message.contains("bytes") ? json::binary({})
              : given == message.end()   ? json::object()
                                         : std::move(*given);
  if (args.is_binary()) {
    invocation.bytes_payload = true;
    invocation.args = nullptr;
  } else {
    invocation.args = std::move(args);
  }
  dispatch_invoke(std::move(invocation));
}

void Application::handle_page_emit(const std::string& window_label, const json& message, InvokeReply& reply) {
  const json* event = text_member(message, "event");
  if (!event) {
    reply.reject(kInvalidMessage);
    return;
  }
  auto payload = message.find("payload");
  // A missing payload is delivered as null.
  auto delivered = deliver_page_event(window_label, event->get<std::string>(),
                                      payload == message.end() ? json() : *payload);
  if (delivered) {
    reply.resolve(nullptr);
  } else {
    reply.reject(delivered.error());
  }
}

void Application::dispatch_invoke(Invocation invocation) {
  auto service = services_.find(invocation.command);
  // The check comes before either kind of handler is called, so a refused command has no effect
  // beyond its rejection. It is also told whether the name belongs to a registered service.
  if (auto refusal = refuse_invocation(invocation.command, invocation.window_label, invocation.page_url,
                                       service != services_.end())) {
    invocation.reply->reject(*refusal);
    return;
  }
  // A service command goes before the general handler, which does not see a name registered here.
  if (service != services_.end()) {
    service->second(invocation);
    return;
  }
  // True means that the handler has taken the invocation and with it the duty to reply; only on
  // false is it rejected here.
  if (invoke_handler_ && invoke_handler_(invocation)) return;
  invocation.reply->reject(fmt::format("Command {} not found", invocation.command));
}

void Application::handle_drop(const std::string& window_label, std::vector<std::string> paths) {
  events_.deliver(Event{kDragDropEvent, nlohmann::ordered_json{{"paths", std::move(paths)}}, window_label});
}

// A load replaces the page's scripts, and with them the functions its listeners called. The old
// entries go before the event is delivered, or page_listens could still answer for the former
// page.
void Application::handle_page_load(const std::string& window_label) {
  {
    std::lock_guard lock(page_listeners_mutex_);
    std::erase_if(page_listeners_, [&](const PageListener& listener) { return listener.window_label == window_label; });
  }
  events_.deliver(Event{kPageLoadEvent, nlohmann::ordered_json{{"label", window_label}}, window_label});
}

void Application::handle_window_closed(const std::string& window_label) {
  const nlohmann::ordered_json payload{{"label", window_label}};
  // Native listeners hear of it while the window is still in the table and its page listeners are
  // still registered.
  events_.deliver(Event{kWindowClosedEvent, payload, window_label});
  {
    std::lock_guard lock(page_listeners_mutex_);
    std::erase_if(page_listeners_, [&](const PageListener& listener) { return listener.window_label == window_label; });
  }
  // Declared outside the locked block, so that the window is destroyed on return, when the mutex
  // is free again.
  std::unique_ptr<Webview> closed;
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(window_label);
    // The case of the application's destructor, which has emptied the table already; it also keeps
    // a second notice for one window from quitting the loop.
    if (it == windows_.end()) return;
    closed = std::move(it->second);
    windows_.erase(it);
    last = windows_.empty();
  }
  if (last) {
    // With no window left there is no page to tell, so the loop is ended instead.
    backend_->quit();
    return;
  }
  // A window can go without its page saying so (destroyed by another
  // window, its page's process gone): the other pages hear it here.
  if (auto script = event_script(kWindowClosedEvent, payload)) dispatch_to_pages(std::move(*script));
}

void Application::handle_page_crashed(const std::string& window_label) {
  // The application's own windows stay (the engine shows its own page); a
  // window opened at run time is destroyed, which ends what it started.
  if (std::ranges::any_of(config_.windows, [&](const WindowConfig& own) { return own.label == window_label; })) return;
  if (Webview* view = window(window_label)) view->destroy();
}

// The table keeps ownership: the pointer is good only until that window closes, and the lock no
// longer guards it once this returns.
Webview* Application::window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, view] : windows_) labels.push_back(label);
  return labels;
}

std::expected<Webview*, std::string> Application::create_window(const WindowConfig& config) {
  if (window(config.label)) return std::unexpected(fmt::format("a window labelled `{}` already exists", config.label));
  auto view = backend_->create_window(*this, config);
  // Taken before the move below, which leaves `view` empty.
  Webview* raw = view.get();
  // Locked only now, so that the table stays free for other calls while the backend builds the
  // window.
  std::lock_guard lock(windows_mutex_);
  windows_.emplace(config.label, std::move(view));
  return raw;
}

// The setup hook runs with the configured windows already in the table, and Ready is told after it
// has succeeded. If a window or the setup fails, the result is 1 and neither the loop nor the run
// event hook is reached.
int Application::run() {
  for (const auto& config : config_.windows) {
    if (auto created = create_window(config); !created) {
      fmt::print(stderr, "error while running application: {}\n", created.error());
      return 1;
    }
  }
  if (setup_hook_) {
    if (auto ready = setup_hook_(*this); !ready) {
      fmt::print(stderr, "error while running application: {}\n", ready.error());
      return 1;
    }
  }
  if (run_event_hook_) run_event_hook_(*this, RunEvent::Ready);
  backend_->run_loop();
  if (run_event_hook_) run_event_hook_(*this, RunEvent::Exit);
  // Read after the loop and the Exit hook, so a code set by that hook still counts.
  return exit_code_.load();
}

// Blocks until the picker answers. It must not be called on the thread that runs the backend's
// posted tasks, which would then wait for a task it cannot get to. The promise is shared because
// the callbacks outlive the statement that posts them.
std::optional<std::string> Application::pick_folder_blocking() {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  backend_->post([this, answer] {
    backend_->pick_folder([answer](std::optional<std::string> folder) { answer->set_value(std::move(folder)); });
  });
  return future.get();
}

void Application::exit(int code) {
  // Stored before the quit is posted, so that run finds it when the loop ends. The call itself
  // does not wait for that.
  exit_code_ = code;
  backend_->post([this] { backend_->quit(); });
}

void Application::restart() {
  // Only sets the flag and ends the loop with code 0; starting anew is left to whoever reads the
  // flag.
  restart_requested_ = true;
  exit(0);
}

}  // namespace tessary::platform
