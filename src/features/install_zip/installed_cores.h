#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessary::install_zip {

// What the install needs to know of a core on the card, so that it never
// takes away what that core still uses.
struct InstalledCore {
  std::string folder_name;                  // under "Cores"
  std::vector<std::string> platform_ids;    // empty when its core.json does not read
  std::vector<std::string> slot_file_names; // last parts of its data slots' file names
};

// Every folder of the card's "Cores" folder that holds a "core.json". Files
// that do not read name nothing.
std::vector<InstalledCore> list_installed_cores(const std::filesystem::path& cores_folder);

}  // namespace tessary::install_zip
