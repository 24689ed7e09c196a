#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_record.h"

namespace tessary {

// A slot identifier as the core's files write it: an unsigned 32-bit number
// or a text read as hexadecimal only when its value is asked for.
struct IntOrHexString : std::variant<uint32_t, std::string> {
  using variant::variant;
  IntOrHexString() : variant(uint32_t{0}) {}
  friend bool operator==(const IntOrHexString&, const IntOrHexString&) = default;
};
TESSARY_UNTAGGED_ENUM(IntOrHexString)

// One data slot of a core's "data.json".
struct DataSlot {
  std::string name;
  IntOrHexString id;
  bool required = false;
  IntOrHexString parameters;
  std::optional<std::string> filename;
  std::optional<std::vector<std::string>> alternate_filenames;
  std::optional<std::string> md5;
  friend bool operator==(const DataSlot&, const DataSlot&) = default;
};
TESSARY_RECORD(DataSlot, name, id, required, parameters, filename, alternate_filenames, md5)
TESSARY_DEFAULTS(DataSlot, id, required, parameters)

struct CoreData {
  std::vector<DataSlot> data_slots;
  friend bool operator==(const CoreData&, const CoreData&) = default;
};
TESSARY_RECORD(CoreData, data_slots)
TESSARY_DEFAULTS(CoreData, data_slots)

// The whole of "data.json".
struct CoreDataFile {
  CoreData data;
  friend bool operator==(const CoreDataFile&, const CoreDataFile&) = default;
};
TESSARY_RECORD(CoreDataFile, data)

// One file of an instance JSON file; `id` names a data slot by numeric value.
struct InstanceDataSlot {
  IntOrHexString id;
  std::string filename;
  std::optional<std::string> md5;
  friend bool operator==(const InstanceDataSlot&, const InstanceDataSlot&) = default;
};
TESSARY_RECORD(InstanceDataSlot, id, filename, md5)

struct InstanceData {
  std::string data_path;  // below the slot's platform folder; empty for none
  std::vector<InstanceDataSlot> data_slots;
  friend bool operator==(const InstanceData&, const InstanceData&) = default;
};
TESSARY_RECORD(InstanceData, data_path, data_slots)
TESSARY_DEFAULTS(InstanceData, data_path, data_slots)

// The whole of an instance JSON file.
struct InstanceDataFile {
  InstanceData instance;
  friend bool operator==(const InstanceDataFile&, const InstanceDataFile&) = default;
};
TESSARY_RECORD(InstanceDataFile, instance)

std::expected<CoreDataFile, json::ReadError> read_core_data(std::string_view text);
std::expected<InstanceDataFile, json::ReadError> read_instance_data(std::string_view text);

// The numeric value: a text loses every leading "0x" and is read as
// hexadecimal (one "+" allowed, at most 32 bits); a text that does not read is 0.
uint32_t int_or_hex_to_u32(const IntOrHexString& value);

// Where a slot's files live, from its `parameters`.
struct SlotParameterBits {
  uint32_t platform_index = 0;  // (v >> 24) & 3: the entry of the core's platform ids
  bool core_specific = false;   // bit 1: the core's own folder instead of "common"
};
SlotParameterBits slot_parameter_bits(const IntOrHexString& parameters);

// A hexadecimal text of at most 32 bits: one leading "+" allowed, digits of
// either case, leading zeros of any length; nothing else.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

}  // namespace tessary
