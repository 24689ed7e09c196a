/*
 * Keeps listeners in one list, in the order they were added, and calls those whose name equals the
 * event's. One mutex guards the list and the id counter. Delivery first collects the matching
 * handlers under the lock, then runs them without it.
 */
#include "platform/event_bus.h"

#include <algorithm>

#include "support/log.h"

namespace tessary::platform {

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

bool is_native_only_event(std::string_view name) { return name.starts_with(kNativeEventPrefix); }

EventId EventBus::add(std::string name, EventHandler handler, bool once) {
  std::lock_guard lock(mutex_);
  const EventId id = next_id_++;
  listeners_.push_back({id, std::move(name), once, std::make_shared<EventHandler>(std::move(handler))});
  return id;
}

void EventBus::unlisten(EventId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

void EventBus::deliver(const Event& event) {
  // Shared ownership keeps a collected handler alive if it is unlistened meanwhile; it still hears
  // this event.
  std::vector<std::shared_ptr<EventHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      if (it->name != event.name) {
        ++it;
        continue;
      }
      handlers.push_back(it->handler);
      // A once listener is removed under the lock before its handler runs, so two deliveries at
      // the same time cannot both call it.
      it = it->once ? listeners_.erase(it) : it + 1;
    }
  }
  for (const auto& handler : handlers) {
    try {
      (*handler)(event);
    } catch (const std::exception& error) {
      log::target("tessary")->error("a listener of {} failed: {}", event.name, error.what());
    } catch (...) {
      log::target("tessary")->error("a listener of {} failed", event.name);
    }
  }
}

}  // namespace tessary::platform
