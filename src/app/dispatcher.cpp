/*
 * Turns an invocation from the page into one task that checks the arguments, runs the bound body
 * and answers the reply. A name needs both a row in the command table and a bound body, else
 * dispatch declines it and leaves the invocation untouched. Argument errors are found inside the
 * task, so they arrive as a rejection and not as a false result. Tasks point into commands_, so
 * the dispatcher must outlive them and its bindings must stay unchanged while they run.
 */
#include "app/dispatcher.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "support/json_record.h"
#include "support/task_pool.h"

namespace tessary {

namespace {

// Does a trial read and keeps only the error text; the value read is dropped.
template <class T>
std::optional<std::string> read_error(const nlohmann::json& value) {
  auto read = json::from_value<T>(value);
  if (read) return std::nullopt;
  return read.error().message;
}

// Bytes come from the page as binary nodes, from other callers as arrays of numbers.
std::optional<std::string> bytes_error(const nlohmann::json& value) {
  if (value.is_binary()) return std::nullopt;
  return read_error<std::vector<uint8_t>>(value);
}

std::optional<std::string> byte_lists_error(const nlohmann::json& value) {
  // A value that is not an array goes through the full reader just to get its error message.
  // Arrays are walked by element, because the elements may be binary nodes.
  if (!value.is_array()) return read_error<std::vector<std::vector<uint8_t>>>(value);
  for (const auto& element : value) {
    if (auto error = bytes_error(element)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> shape_error(ArgType type, const nlohmann::json& value) {
  switch (type) {
    case ArgType::String: return read_error<std::string>(value);
    case ArgType::Strings: return read_error<std::vector<std::string>>(value);
    case ArgType::Bytes: return bytes_error(value);
    case ArgType::ByteLists: return byte_lists_error(value);
    case ArgType::Pairs: return read_error<std::vector<std::pair<std::string, std::string>>>(value);
    case ArgType::Boolean: return read_error<bool>(value);
    case ArgType::UnsignedInteger: {
      // Counts are machine-sized: the reader names them usize.
      auto error = read_error<uint64_t>(value);
      // Swaps the last three characters, so a message ending in "expected u64" ends in "expected
      // usize".
      if (error && error->ends_with("expected u64")) error->replace(error->size() - 3, 3, "usize");
      return error;
    }
    case ArgType::Record: return std::nullopt;  // read by the binding's reader
  }
  return std::nullopt;
}

}  // namespace

// A second bind of the same name replaces the first.
void Dispatcher::bind(const std::string& name, BoundCommand command) { commands_[name] = std::move(command); }

std::optional<std::string> Dispatcher::check_arguments(const CommandSpec& spec, const BoundCommand& command,
                                                       const platform::Invocation& invocation) {
  for (const auto& arg : spec.args) {
    // Sits inside the loop, so a command without arguments accepts a bytes payload.
    if (invocation.bytes_payload) {
      return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
                         arg.key);
    }
    auto invalid = [&](const std::string& why) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, why);
    };
    const auto& args = invocation.args;
    // Arguments that are not an object count as having none of the keys.
    const auto it = args.is_object() ? args.find(arg.key) : args.end();
    // Null stands for absent only when the argument is optional; a required null goes on to the
    // shape check. A missing path for list_files is rejected with "invalid args `path` for command
    // `list_files`: command list_files missing required key path".
    if (it == args.end() || (arg.optional && it->is_null())) {
      if (arg.optional) continue;
      return invalid(fmt::format("command {} missing required key {}", spec.name, arg.key));
    }
    std::optional<std::string> error = shape_error(arg.type, *it);
    // shape_error passes each Record, so its check happens here. A record without a reader is
    // accepted as it is.
    if (!error && arg.type == ArgType::Record) {
      if (auto reader = command.record_readers.find(arg.key); reader != command.record_readers.end()) {
        error = reader->second(*it);
      }
    }
    if (error) return invalid(*error);
  }
  return std::nullopt;
}

void Dispatcher::answer(CommandReply reply, platform::InvokeReply& to) {
  if (reply) {
    to.resolve(std::move(*reply));
  } else {
    to.reject(reply.error().text());
  }
}

bool Dispatcher::dispatch(platform::Invocation& invocation) {
  const CommandSpec* spec = find_command_spec(invocation.command);
  auto bound = commands_.find(invocation.command);
  if (!spec || bound == commands_.end()) return false;

  // Each task gets its own copy, so the window label set here does not leak into other calls.
  CommandContext context = base_;
  context.window_label = invocation.window_label;
  // Taken before the invocation is moved into the task, since a failed spawn must still be able to
  // reject.
  const std::shared_ptr<platform::InvokeReply> reply = invocation.reply;
  auto spawned = TaskPool::shared().spawn([spec, command = &bound->second, context = std::move(context),
                            invocation = std::move(invocation)] {
    if (auto error = check_arguments(*spec, *command, invocation)) {
      invocation.reply->reject(*error);
      return;
    }
    // Static, so it outlives args. A call with a bytes payload gets this far only when the command
    // takes no arguments.
    static const nlohmann::json kNoArgs = nlohmann::json::object();
    const CommandArgs args(invocation.bytes_payload ? kNoArgs : invocation.args);
    CommandReply reply = [&]() -> CommandReply {
      try {
        return command->body(context, args);
      } catch (const std::exception& error) {
        // A body must always answer; an escaped exception becomes its text.
        return std::unexpected(CommandError::other(error.what()));
      }
    }();
    answer(std::move(reply), *invocation.reply);
  });
  // Still returns true after this: the name was known and the reply has been answered.
  if (!spawned) reply->reject(spawned.error().text());
  return true;
}

}  // namespace tessary
