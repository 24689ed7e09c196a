#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::platform {

using EventId = uint64_t;

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
  std::string source_window;  // the label of the window that emitted it; empty for native emits
};

using EventHandler = std::function<void(const Event&)>;

// Native listeners by event name. Handlers run on the delivering thread,
// outside the bus's lock, so a handler may listen or unlisten itself. A
// handler that throws is logged and the others still hear the event.
class EventBus {
 public:
  EventId listen(std::string name, EventHandler handler) { return add(std::move(name), std::move(handler), false); }
  EventId once(std::string name, EventHandler handler) { return add(std::move(name), std::move(handler), true); }
  void unlisten(EventId id);
  void deliver(const Event& event);

 private:
  struct Listener {
    EventId id;
    std::string name;
    bool once;
    std::shared_ptr<EventHandler> handler;
  };
  EventId add(std::string name, EventHandler handler, bool once);

  std::mutex mutex_;
  EventId next_id_ = 1;
  std::vector<Listener> listeners_;
};

// Event names may hold only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// Events of the "tessary://" family (drops, closed windows, page loads) come
// from the application itself and are never taken from a page.
inline constexpr std::string_view kNativeEventPrefix = "tessary://";
bool is_native_only_event(std::string_view name);

}  // namespace tessary::platform
