/*
 * Parses data.json and instance files, and turns slot values written as numbers or hexadecimal
 * texts into 32-bit numbers and bit fields.
 */
#include "features/core_json_files/data_json.h"

namespace tessary {

std::expected<CoreDataFile, json::ReadError> read_core_data(std::string_view text) {
  return json::from_text<CoreDataFile>(text);
}

std::expected<InstanceDataFile, json::ReadError> read_instance_data(std::string_view text) {
  return json::from_text<InstanceDataFile>(text);
}

std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    // Checked after each digit, so the 64-bit value can't wrap itself: "FFFFFFFF" passes,
    // "100000000" is refused at its ninth digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

uint32_t int_or_hex_to_u32(const IntOrHexString& value) {
  if (const auto* number = std::get_if<uint32_t>(&value)) return *number;
  std::string_view text = std::get<std::string>(value);
  while (text.starts_with("0x")) text.remove_prefix(2);
  // "0x1F" gives 31; "0x" alone is empty by now and gives 0.
  return parse_hex_u32(text).value_or(0);
}

SlotParameterBits slot_parameter_bits(const IntOrHexString& parameters) {
  const uint32_t v = int_or_hex_to_u32(parameters);
  // For 0x01000002 the shift by 24 leaves 1 and bit 1 is set, giving {1, true}.
  return {(v >> 24) & 3, ((v >> 1) & 1) != 0};
}

}  // namespace tessary
