#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "features/core_json_files/data_json.h"
#include "features/required_files/records.h"
#include "support/error.h"

namespace tessary::required_files {

// A name from a card file that may be joined below a card folder: not empty,
// not absolute, no ".." part and no NUL.
bool is_enclosed_relative(std::string_view text);
// One plain folder name: enclosed, no "/" and not ".".
bool is_folder_name(std::string_view text);

// The files a data slot names, its own file first and then its alternates,
// all in "Assets/<platform>/<common or core id>" and NotChecked. A slot
// without a file name names none. A file whose name or platform folder would
// lead off the card is left out with a log line. A platform index past the
// core's platform ids is an error.
std::expected<std::vector<DataSlotFile>, Error> data_slot_files(const DataSlot& slot,
                                                                const std::vector<std::string>& platform_ids,
                                                                const std::string& core_id);

// The files of an instance's slots, each named by its file name and placed
// by the data.json slot whose id has the same numeric value (the first such),
// below the instance's data path; unmatched slots name none.
std::expected<std::vector<DataSlotFile>, Error> instance_slot_files(const InstanceData& instance,
                                                                    const std::vector<DataSlot>& data_slots,
                                                                    const std::vector<std::string>& platform_ids,
                                                                    const std::string& core_id);

// Appends the files that are not saves or settings (names ending in ".sav"
// or ".cfg", exactly).
void drop_save_and_config_slots(std::vector<DataSlotFile>& required, std::vector<DataSlotFile> batch);

// Sorts by path, files with an MD5 first among equal paths, and keeps the
// first file of each path.
void sort_and_dedup_required_files(std::vector<DataSlotFile>& files);

// Sorts by path and keeps the first file of each path, MD5 or not.
void sort_and_keep_first_of_each_path(std::vector<DataSlotFile>& files);

}  // namespace tessary::required_files
