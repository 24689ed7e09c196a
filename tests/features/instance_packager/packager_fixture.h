/*
 * Provides a sample card and the results expected from packaging it. make_psx_card writes the
 * description and the source files, psx_reports says which folders yield a report, and
 * psx_reports_in_walk_order arranges those reports as the directory walk meets them. The three
 * depend on each other: a change to the description or to the files usually needs a change to the
 * expected reports.
 */
#pragma once

// A card whose core Author.PSX describes its instances, and a "common" tree
// that exercises the description: a name with brackets, several ".cue" files,
// nested folders, a dot-folder, overrides and a slot limit.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/temp_card.h"

namespace tessary::instance_packager::testing {

namespace fs = std::filesystem;
using tessary::testing::TempCard;

// Overrides are keyed by folder name. Special replaces the file name and empties memory_writes,
// and Cart swaps the slots for a single *.rom slot.
inline constexpr const char* kPsxDescription = R"({
  "output": "Assets/psx/Author.PSX",
  "platform_id": "psx",
  "data_slots": [
    {"id": 100, "filename": "*.cue", "sort": "single", "required": true, "as_filename": true},
    {"id": 101, "filename": "*.bin", "sort": "ascending", "required": false},
    {"id": 200, "filename": "extras/*.bin", "sort": "ascending", "required": false}
  ],
  "memory_writes": [{"address": "0x100", "data": "0x1"}],
  "core_select": {"id": 0, "select": true},
  "overrides": {
    "Special": {"filename": "Custom", "memory_writes": [], "core_select": {"id": 1, "select": false}},
    "Cart": {"data_slots": [{"id": 5, "filename": "*.rom", "sort": "single", "required": true}]}
  },
  "slot_limit": {"count": 4, "message": "Too many tracks"}
})";

inline void make_psx_card(const TempCard& card) {
  card.write("Cores/Author.PSX/instance-packager.json", kPsxDescription);
  const std::string common = "Assets/psx/common/";
  // Game [USA] matches one .cue, two tracks and one extra, which is 4 files and just within the
  // limit. Big matches one .cue and four tracks, 5 in total, and is held back. Track 2 is listed
  // before Track 1 so that creation order differs from sorted order.
  for (const char* file : {"Game [USA]/Game [USA].cue",
                           "Game [USA]/Game [USA] (Track 2).bin",
                           "Game [USA]/Game [USA] (Track 1).bin",
                           "Game [USA]/extras/bonus.bin",
                           "Multi/a.cue",
                           "Multi/b.cue",
                           "Big/Big.cue",
                           "Big/1.bin",
                           "Big/2.bin",
                           "Big/3.bin",
                           "Big/4.bin",
                           "Special/Disc.One.cue",
                           "Special/t.bin",
                           "Special/.hidden.bin",
                           "Cart/Cart Name.cue",
                           "Cart/game.rom",
                           "Nested/Inner/Inner Game.cue",
                           "Nested/Inner/x.bin",
                           ".trash/Trash.cue",
                           ".trash/Deep/Deep.cue"}) {
    card.write(common + file, "data");
  }
}

struct Expected {
  std::string file_name;  // as reported
  bool success;
  std::string message;  // empty for a written file

  bool operator==(const Expected&) const = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to print readable values when a
  // comparison fails.
  friend void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.file_name << (e.success ? " written" : " held back: ") << e.message;
  }
};

// What each packaged folder below common reports, by its path below common.
inline const std::map<std::string, Expected>& psx_reports() {
  // Multi is absent because its two .cue files do not suit a slot of sort single, and .trash
  // because dot-folders are passed over. Custom comes from the override, while Cart Name still
  // comes from the .cue file although the overriding slot names only *.rom.
  static const std::map<std::string, Expected> reports = {
      {"Game [USA]", {"Assets/psx/Author.PSX/Game [USA].json", true, ""}},
      {"Big", {"Assets/psx/Author.PSX/Big.json", false, "Too many tracks"}},
      {"Special", {"Assets/psx/Author.PSX/Custom.json", true, ""}},
      {"Cart", {"Assets/psx/Author.PSX/Cart Name.json", true, ""}},
      {"Nested/Inner", {"Assets/psx/Author.PSX/Nested/Inner Game.json", true, ""}},
  };
  return reports;
}

// The reports in the order the file system lists the folders, depth first.
inline std::vector<Expected> psx_reports_in_walk_order(const TempCard& card) {
  const fs::path common = card.root() / "Assets/psx/common";
  std::vector<Expected> ordered;
  for (auto it = fs::recursive_directory_iterator(common); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().native().starts_with(".")) {
      // Skipping the entry alone would still let the iterator descend into .trash and visit Deep.
      it.disable_recursion_pending();
      continue;
    }
    // Plain files and folders such as Nested or Multi have no entry in the map and drop out here.
    const auto found = psx_reports().find(it->path().lexically_relative(common).string());
    if (found != psx_reports().end()) ordered.push_back(found->second);
  }
  return ordered;
}

}  // namespace tessary::instance_packager::testing
