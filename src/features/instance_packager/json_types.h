#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_record.h"

// The instance-packager description a core ships in its folder, and the
// instance file the device reads.
namespace tessary::instance_packager {

enum class SlotSort { Single, Ascending, Descending };
TESSARY_ENUM_NAMES(SlotSort, (Single, "single"), (Ascending, "ascending"), (Descending, "descending"))

// The four shapes of SlotsCoresAndWrites; each is an object only.
struct CoreSelect {
  uint64_t id = 0;
  bool select = false;
};
TESSARY_RECORD(CoreSelect, id, select)
TESSARY_NO_ARRAY_FORM(CoreSelect)

struct DataSlot {
  uint64_t id = 0;
  std::string filename;
};
TESSARY_RECORD(DataSlot, id, filename)
TESSARY_NO_ARRAY_FORM(DataSlot)

struct MemoryWriteNum {
  uint64_t address = 0;
  uint64_t data = 0;
};
TESSARY_RECORD(MemoryWriteNum, address, data)
TESSARY_NO_ARRAY_FORM(MemoryWriteNum)

struct MemoryWriteStr {
  std::string address;
  std::string data;
};
TESSARY_RECORD(MemoryWriteStr, address, data)
TESSARY_NO_ARRAY_FORM(MemoryWriteStr)

// Decided by the keys present and their JSON types, tried in this order.
struct SlotsCoresAndWrites : std::variant<CoreSelect, DataSlot, MemoryWriteNum, MemoryWriteStr> {
  using variant::variant;
};
TESSARY_UNTAGGED_ENUM(SlotsCoresAndWrites)

struct InstancePackagerDataSlot {
  uint64_t id = 0;
  std::string filename;  // a glob pattern relative to the folder
  SlotSort sort = SlotSort::Single;
  bool required = false;
  std::optional<bool> as_filename;
};
TESSARY_RECORD(InstancePackagerDataSlot, id, filename, sort, required, as_filename)

struct InstancePackagerOverrides {
  std::optional<std::vector<InstancePackagerDataSlot>> data_slots;
  std::optional<std::string> filename;
  std::optional<std::vector<SlotsCoresAndWrites>> memory_writes;
  std::optional<SlotsCoresAndWrites> core_select;
};
TESSARY_RECORD(InstancePackagerOverrides, data_slots, filename, memory_writes, core_select)

struct InstancePackagerSlotLimit {
  uint64_t count = 0;
  std::string message;
};
TESSARY_RECORD(InstancePackagerSlotLimit, count, message)

struct InstancePackager {
  std::string output;
  std::vector<InstancePackagerDataSlot> data_slots;
  std::optional<std::map<std::string, InstancePackagerOverrides>> overrides;  // by folder name
  std::string platform_id;
  std::optional<std::vector<SlotsCoresAndWrites>> memory_writes;
  std::optional<SlotsCoresAndWrites> core_select;
  std::optional<InstancePackagerSlotLimit> slot_limit;
};
TESSARY_RECORD(InstancePackager, output, data_slots, overrides, platform_id, memory_writes, core_select, slot_limit)

inline constexpr std::string_view kInstanceMagic = "APF_VER_1";

// One instance file; the magic is implied.
struct PackagedInstance {
  std::optional<SlotsCoresAndWrites> core_select;
  std::string data_path;
  std::vector<SlotsCoresAndWrites> data_slots;  // all of the DataSlot shape
  std::vector<SlotsCoresAndWrites> memory_writes;
};

// All or nothing; the message ends with " at line L column C".
std::expected<InstancePackager, json::ReadError> parse_packager_description(std::string_view text);

// The exact bytes of the instance file: pretty, LF only, no final newline,
// and no core_select member when there is none.
std::string packaged_instance_to_json(const PackagedInstance& instance);

}  // namespace tessary::instance_packager
