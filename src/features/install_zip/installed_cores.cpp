/*
 * Lists the cores on the card with the platforms and file names they use. Each folder is read by
 * itself, so one unreadable JSON file leaves out only that core's names or platforms.
 */
#include "features/install_zip/installed_cores.h"


#include "features/core_json_files/core_json.h"
#include "features/core_json_files/data_json.h"
#include "support/file_status.h"
#include "support/read_file.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

void add_name(std::vector<std::string>& names, const std::string& file_name) {
  // "sub/x.rom" gives "x.rom"; a name ending in "/" has no last part and is dropped.
  const std::string last = fs::path(file_name).filename().native();
  if (!last.empty()) names.push_back(last);
}

std::vector<std::string> slot_file_names(const fs::path& core_folder) {
  std::vector<std::string> names;
  auto text = read_utf8_file(core_folder / "data.json");
  if (!text) return names;
  auto data = read_core_data(*text);
  if (!data) return names;
  for (const auto& slot : data->data.data_slots) {
    if (slot.filename) add_name(names, *slot.filename);
    if (slot.alternate_filenames) {
      for (const auto& name : *slot.alternate_filenames) add_name(names, name);
    }
  }
  return names;
}

}  // namespace

std::vector<InstalledCore> list_installed_cores(const fs::path& cores_folder) {
  std::vector<InstalledCore> cores;
  std::error_code error;
  fs::directory_iterator entries(cores_folder, error);
  // A missing folder means no cores, not an error.
  if (error) return cores;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    // An error during the walk keeps the cores found so far.
    if (error) break;
    const fs::path folder = entries->path();
    if (!exists(folder / "core.json", Links::Follow)) continue;
    InstalledCore core{folder.filename().native(), {}, slot_file_names(folder)};
    // The core is listed even when this fails, so its file names still count.
    if (auto file = read_core_json(folder)) core.platform_ids = file->core().metadata.platform_ids;
    cores.push_back(std::move(core));
  }
  return cores;
}

}  // namespace tessary::install_zip
