#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"

namespace tessary {

// The JSON shape an argument must have.
enum class ArgType {
  String,
  Strings,          // array of strings
  Bytes,            // array of integers 0 to 255
  ByteLists,        // array of byte arrays
  Pairs,            // array of [source, destination] string pairs
  Boolean,
  UnsignedInteger,  // non-negative integer
  Record,           // a record whose reader the command's binding supplies
};

enum class Injected { State, HashCache, Window, AppHandle };

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;  // absent or null reads as not given
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;  // in the order the body reads them
  std::vector<Injected> injected;
};

// Every command the page may invoke, with its argument keys and types.
std::span<const CommandSpec> command_specs();
const CommandSpec* find_command_spec(std::string_view name);

}  // namespace tessary
