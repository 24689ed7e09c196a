#include "app/dispatcher.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "support/task_pool.h"

namespace tessary {

namespace {

// The JSON reader's words for a value that did not fit.
std::string unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::optional<std::string> string_error(const nlohmann::json& value) {
  if (value.is_string()) return std::nullopt;
  return invalid_type(value, "a string");
}

std::optional<std::string> unsigned_error(const nlohmann::json& value, uint64_t max, std::string_view name) {
  const bool fits = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
  if (fits && value.get<uint64_t>() <= max) return std::nullopt;
  if (value.is_number_integer()) return fmt::format("invalid value: {}, expected {}", unexpected(value), name);
  return invalid_type(value, name);
}

template <class Element>
std::optional<std::string> sequence_error(const nlohmann::json& value, Element element) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const auto& item : value) {
    if (auto error = element(item)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> pair_error(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a tuple of size 2");
  if (value.size() != 2) return fmt::format("invalid length {}, expected a tuple of size 2", value.size());
  if (auto error = string_error(value[0])) return error;
  return string_error(value[1]);
}

std::optional<std::string> byte_error(const nlohmann::json& value) { return unsigned_error(value, 255, "u8"); }

std::optional<std::string> shape_error(ArgType type, const nlohmann::json& value) {
  switch (type) {
    case ArgType::String: return string_error(value);
    case ArgType::Strings: return sequence_error(value, string_error);
    case ArgType::Bytes: return sequence_error(value, byte_error);
    case ArgType::ByteLists:
      return sequence_error(value, [](const nlohmann::json& item) { return sequence_error(item, byte_error); });
    case ArgType::Pairs: return sequence_error(value, pair_error);
    case ArgType::Boolean: return value.is_boolean() ? std::nullopt : std::optional(invalid_type(value, "a boolean"));
    // Counts are machine-sized: the reader names them usize.
    case ArgType::UnsignedInteger: return unsigned_error(value, UINT64_MAX, "usize");
    case ArgType::Record: return std::nullopt;  // read by the binding's reader
  }
  return std::nullopt;
}

}  // namespace

void Dispatcher::bind(const std::string& name, BoundCommand command) { commands_[name] = std::move(command); }

std::optional<std::string> Dispatcher::check_arguments(const CommandSpec& spec, const BoundCommand& command,
                                                       const platform::Invocation& invocation) {
  for (const auto& arg : spec.args) {
    if (invocation.bytes_payload) {
      return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
                         arg.key);
    }
    auto invalid = [&](const std::string& why) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, why);
    };
    const auto& args = invocation.args;
    const auto it = args.is_object() ? args.find(arg.key) : args.end();
    if (it == args.end() || (arg.optional && it->is_null())) {
      if (arg.optional) continue;
      return invalid(fmt::format("command {} missing required key {}", spec.name, arg.key));
    }
    std::optional<std::string> error = shape_error(arg.type, *it);
    if (!error && arg.type == ArgType::Record) {
      if (auto reader = command.record_readers.find(arg.key); reader != command.record_readers.end()) {
        error = reader->second(*it);
      }
    }
    if (error) return invalid(*error);
  }
  return std::nullopt;
}

void Dispatcher::answer(const CommandReply& reply, platform::InvokeReply& to) {
  if (reply) {
    to.resolve(*reply);
  } else {
    to.reject(reply.error().text());
  }
}

bool Dispatcher::dispatch(platform::Invocation& invocation) {
  const CommandSpec* spec = find_command_spec(invocation.command);
  auto bound = commands_.find(invocation.command);
  if (!spec || bound == commands_.end()) return false;

  CommandContext context = base_;
  context.window_label = invocation.window_label;
  TaskPool::shared().spawn([spec, command = &bound->second, context = std::move(context),
                            invocation = std::move(invocation)] {
    if (auto error = check_arguments(*spec, *command, invocation)) {
      invocation.reply->reject(*error);
      return;
    }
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
    answer(reply, *invocation.reply);
  });
  return true;
}

}  // namespace tessary
