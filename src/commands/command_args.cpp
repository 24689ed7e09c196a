/*
 * Converts the JSON arguments of an invocation into the C++ values that command bodies work with.
 * Getters for required keys throw on a missing key, so they rely on the earlier check of the
 * arguments; the optional ones treat absent and null alike.
 */
#include "commands/command_context.h"

namespace tessary {

// [["a","b"],["c","d"]] gives two pairs in that order. Entries after the second in an inner array
// are ignored.
std::vector<std::pair<std::string, std::string>> CommandArgs::pairs(const char* key) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& pair : args_.at(key)) out.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  return out;
}

std::vector<uint8_t> CommandArgs::bytes_of(const nlohmann::json& value) {
  if (value.is_binary()) return value.get_binary();
  return value.get<std::vector<uint8_t>>();
}

std::span<const uint8_t> CommandArgs::bytes(const char* key, std::vector<uint8_t>& storage) const {
  const auto& value = args_.at(key);
  // This span points into the arguments themselves and leaves `storage` untouched; the other one
  // below points into `storage`. The caller has to keep both alive while reading.
  if (value.is_binary()) return value.get_binary();
  storage = value.get<std::vector<uint8_t>>();
  return storage;
}

std::vector<std::vector<uint8_t>> CommandArgs::byte_lists(const char* key) const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& element : args_.at(key)) out.push_back(bytes_of(element));
  return out;
}

std::optional<std::string> CommandArgs::optional_string(const char* key) const {
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> CommandArgs::optional_boolean(const char* key) const {
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::vector<std::string>> CommandArgs::optional_strings(const char* key) const {
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return it->get<std::vector<std::string>>();
}

}  // namespace tessary
