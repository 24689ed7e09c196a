#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/instance_packager/json_types.h"
#include "support/error.h"

// What a description makes of one folder below the platform's common folder.
// `folder_name` is the folder's last path component; overrides are looked up by it.
namespace tessary::instance_packager {

const InstancePackagerOverrides* override_for_folder(const InstancePackager& description, std::string_view folder_name);

// The override's lists replace the description's, also when empty.
const std::vector<InstancePackagerDataSlot>& data_slots_for_folder(const InstancePackager& description,
                                                                   std::string_view folder_name);
std::vector<SlotsCoresAndWrites> memory_writes_for_folder(const InstancePackager& description,
                                                          std::string_view folder_name);
std::optional<SlotsCoresAndWrites> core_select_for_folder(const InstancePackager& description,
                                                          std::string_view folder_name);

// The entries the slot's pattern finds in the folder, in the matcher's
// ascending order, without names that start with ".".
std::expected<std::vector<std::filesystem::path>, Error> collect_slot_matches(const std::filesystem::path& folder,
                                                                              const InstancePackagerDataSlot& slot);

// Every required slot finds a file (exactly one when its sort is "single").
std::expected<bool, Error> folder_is_packageable(const std::filesystem::path& folder,
                                                 std::span<const InstancePackagerDataSlot> slots);

// The instance without its data_path.
std::expected<PackagedInstance, Error> build_instance(const InstancePackager& description,
                                                      const std::filesystem::path& folder,
                                                      std::string_view folder_name);

// The override's file name, else the stem of the first match of the
// description's own `as_filename` slots, else the folder's name.
std::expected<std::string, Error> instance_file_stem(const InstancePackager& description,
                                                     const std::filesystem::path& folder, std::string_view folder_name);

}  // namespace tessary::instance_packager
