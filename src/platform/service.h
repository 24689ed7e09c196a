#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invocation.h"
#include "support/error.h"
#include "support/json_record.h"

// What every framework service shares: reading a command's arguments with
// the framework's texts, and answering on the main thread or on the task pool.
namespace tessary::platform {

using ServiceReply = std::expected<nlohmann::ordered_json, std::string>;

// The arguments of one service command. A missing key reads as "invalid args
// `k` for command `c`: command c missing required key k", a value of the wrong
// shape as "invalid args `k` for command `c`: " and the JSON reader's message.
class ServiceArgs {
 public:
  explicit ServiceArgs(const Invocation& invocation);

  template <class T>
  std::expected<T, std::string> get(const char* key) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::unexpected(missing(key));
    return read<T>(key, *value);
  }

  // Absent and null both read as not given.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(const char* key) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>();
    auto read_value = TRY(read<T>(key, *value));
    return std::optional<T>(std::move(read_value));
  }

  const std::string& window_label() const { return window_label_; }
  const std::string& command() const { return command_; }

 private:
  template <class T>
  std::expected<T, std::string> read(const char* key, const nlohmann::json& value) const {
    auto read_value = json::from_value<T>(value);
    if (!read_value) return std::unexpected(invalid(key, read_value.error().message));
    return std::move(*read_value);
  }
  const nlohmann::json* find(const char* key) const;
  std::string missing(const char* key) const;
  std::string invalid(const char* key, const std::string& why) const;

  const nlohmann::json& args_;  // the invocation outlives its arguments
  std::string command_;
  std::string window_label_;
};

// The command part of "plugin:<service>|<command>".
std::string_view service_command_name(std::string_view full_name);

void settle(InvokeReply& reply, const ServiceReply& answer);

using ServiceBody = std::function<ServiceReply(const ServiceArgs&)>;
using ServiceCommand = std::function<void(Invocation&)>;

// A body that answers at once, on the main thread.
ServiceCommand on_main_thread(ServiceBody body);
// A body that may block (files, the network, the keyring): it runs on the task pool.
ServiceCommand on_task_pool(ServiceBody body);

// Runs `task` on the task pool; when no thread can take it, `reply` is
// rejected with the reason (the task, dropped, never answers).
void run_on_task_pool(const std::shared_ptr<InvokeReply>& reply, std::function<void()> task);

}  // namespace tessary::platform
