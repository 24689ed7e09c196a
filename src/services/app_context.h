#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_bus.h"
#include "platform/paths.h"
#include "support/host_settings.h"
#include "support/shared_values.h"

namespace tessary {

// What commands, features and services need of the application, without its
// windows: events to and from the pages, the per-user folders, the outside
// hosts, the folder picker and the typed shared values.
class AppContext {
 public:
  virtual ~AppContext() = default;

  // Sends an event to every page and to the native listeners; from any thread.
  virtual std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Sends an event to one window's page and to the native listeners.
  virtual std::expected<void, std::string> emit_to(const std::string& window_label, const std::string& event,
                                                   const nlohmann::ordered_json& payload) = 0;
  // Native listeners hear the events of the pages and the native ones alike.
  virtual platform::EventId listen(std::string event, platform::EventHandler handler) = 0;
  virtual platform::EventId once(std::string event, platform::EventHandler handler) = 0;
  virtual void unlisten(platform::EventId id) = 0;

  virtual const platform::PathService& paths() const = 0;
  virtual const HostSettings& hosts() const = 0;
  // Shows the folder picker and waits for the answer. Call from a worker
  // thread, never from the main thread.
  virtual std::optional<std::string> pick_folder_blocking() = 0;

  // The application's typed shared values: manage() keeps the first value
  // of a type and returns false for later ones.
  virtual SharedValues& shared_values() = 0;
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return shared_values().manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() {
    return shared_values().state<T>();
  }
};

}  // namespace tessary
