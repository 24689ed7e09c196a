#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_error.h"
#include "services/hash_cache.h"
#include "services/tessary_state.h"

namespace tessary {

class AppContext;
// What the framework injects into a command body: never sent by the page.
struct CommandContext {
  AppContext* app = nullptr;  // appHandle; also emits events to every window
  std::shared_ptr<TessaryState> state;
  std::shared_ptr<SharedHashCache> hash_cache;
  std::string window_label;  // the window that sent the invocation
};

// The arguments of one invocation, already checked against the command
// table: a getter for a required key never fails, an optional one gives
// nullopt for an absent or null key.
class CommandArgs {
 public:
  explicit CommandArgs(const nlohmann::json& args) : args_(args) {}

  std::string string(const char* key) const { return args_.at(key).get<std::string>(); }
  bool boolean(const char* key) const { return args_.at(key).get<bool>(); }
  uint64_t unsigned_integer(const char* key) const { return args_.at(key).get<uint64_t>(); }
  std::vector<std::string> strings(const char* key) const { return args_.at(key).get<std::vector<std::string>>(); }
  // Binary nodes (from the page) or arrays of numbers (from other callers).
  // A binary node is read where it lies; numbers are converted into `storage`.
  std::span<const uint8_t> bytes(const char* key, std::vector<uint8_t>& storage) const;
  std::vector<std::vector<uint8_t>> byte_lists(const char* key) const;
  std::vector<std::pair<std::string, std::string>> pairs(const char* key) const;
  const nlohmann::json& value(const char* key) const { return args_.at(key); }

  std::optional<std::string> optional_string(const char* key) const;
  std::optional<bool> optional_boolean(const char* key) const;
  std::optional<std::vector<std::string>> optional_strings(const char* key) const;

 private:
  static std::vector<uint8_t> bytes_of(const nlohmann::json& value);
  const nlohmann::json& args_;
};

using CommandReply = std::expected<nlohmann::ordered_json, CommandError>;
using CommandBody = std::function<CommandReply(const CommandContext&, const CommandArgs&)>;

// Reads a Record argument: nullopt when it fits, else the JSON reader's message.
using RecordReader = std::function<std::optional<std::string>(const nlohmann::json&)>;

struct BoundCommand {
  CommandBody body;
  std::map<std::string, RecordReader> record_readers;  // by argument key
};

}  // namespace tessary
