/*
 * Turns a service body, a function from arguments to a value or an error text, into a command that
 * answers an invocation. Both wrappers go through run_body, which builds the ServiceArgs and
 * catches exceptions, and then settle, which resolves or rejects the reply. They differ only in
 * the thread the body runs on.
 */
#include "platform/service.h"

#include <fmt/format.h>

#include <memory>

#include "support/task_pool.h"

namespace tessary::platform {

std::string_view service_command_name(std::string_view full_name) {
  // The last bar counts: "plugin:shell|open" gives "open", and a name without a bar comes back
  // whole.
  const auto bar = full_name.rfind('|');
  return bar == std::string_view::npos ? full_name : full_name.substr(bar + 1);
}

ServiceArgs::ServiceArgs(const Invocation& invocation)
    : args_(invocation.args),
      command_(service_command_name(invocation.command)),
      window_label_(invocation.window_label) {}

const nlohmann::json* ServiceArgs::find(const char* key) const {
  // Arguments that are not a JSON object hold no keys, so a required key then reads as missing and
  // an optional one as not given.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ServiceArgs::missing(const char* key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string ServiceArgs::invalid(const char* key, const std::string& why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

void settle(InvokeReply& reply, const ServiceReply& answer) {
  if (answer) {
    reply.resolve(*answer);
  } else {
    reply.reject(answer.error());
  }
}

namespace {

ServiceReply run_body(const ServiceBody& body, const Invocation& invocation) {
  try {
    return body(ServiceArgs(invocation));
  } catch (const std::exception& error) {
    // A service must always answer; an escaped exception becomes its text.
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

ServiceCommand on_main_thread(ServiceBody body) {
  return [body = std::move(body)](Invocation& invocation) { settle(*invocation.reply, run_body(body, invocation)); };
}

void run_on_task_pool(const std::shared_ptr<InvokeReply>& reply, std::function<void()> task) {
  auto spawned = TaskPool::shared().spawn(std::move(task));
  if (!spawned) reply->reject(spawned.error().text());
}

ServiceCommand on_task_pool(ServiceBody body) {
  // Calls share this one body and may overlap on pool threads, so state it captures needs its own
  // locking.
  auto shared = std::make_shared<ServiceBody>(std::move(body));
  return [shared](Invocation& invocation) {
    // Copied before the invocation is moved into the task, so a failed spawn can still be
    // answered.
    const auto reply = invocation.reply;
    run_on_task_pool(reply, [shared, invocation = std::move(invocation)] {
      settle(*invocation.reply, run_body(*shared, invocation));
    });
  };
}

}  // namespace tessary::platform
