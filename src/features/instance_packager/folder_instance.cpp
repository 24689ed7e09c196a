/*
 * Turns a packager description and one folder into a packaged instance: slot patterns are expanded
 * to files, and the files get slot ids and relative names. Settings are looked up per folder, with
 * an override taking the place of the description's own value. folder_is_packageable() is a
 * separate question; build_instance() does not ask it and simply adds nothing for a slot without
 * matches.
 */
#include "features/instance_packager/folder_instance.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "features/instance_packager/glob_matcher.h"
#include "support/card_path.h"

namespace tessary::instance_packager {

namespace fs = std::filesystem;

namespace {

// "." and ".." count as dot names, so a pattern cannot end on a parent folder.
std::string_view last_name(const fs::path& path) {
  // Trailing slashes are skipped first, where path::filename() would give an empty name: "a/b/"
  // yields "b", and "/" yields nothing. The result points into `path`, which must outlive it.
  const std::string& text = path.native();
  const size_t end = text.find_last_not_of('/');
  if (end == std::string::npos) return {};
  const size_t slash = text.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return std::string_view(text).substr(start, end + 1 - start);
}

// The match's path below the folder as "a/b", or an error when it is not below it.
std::expected<std::string, Error> path_in_folder(const fs::path& folder, const fs::path& match) {
  std::string base = folder.native();
  // The closing slash makes the prefix test respect whole names; without it "/card/ab" would count
  // as lying below "/card/a".
  if (base.empty() || base.back() != '/') base += '/';
  const auto outside = [&] {
    return Error::message(fmt::format("Match {} lies outside the folder {}", quoted_path(match), quoted_path(folder)));
  };
  if (match.native().compare(0, base.size(), base) != 0) return std::unexpected(outside());
  std::string relative;
  // Rebuilding from parts drops "." and doubled slashes, so "x/./y" becomes "x/y". Any ".." is
  // refused, even one that would stay inside the folder.
  for (const auto& part : fs::path(match.native().substr(base.size()))) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected(outside());
    if (!relative.empty()) relative += '/';
    relative += part.native();
  }
  // Nothing is left when the match is the folder itself, which cannot be named as a file in it.
  if (relative.empty()) return std::unexpected(outside());
  if (!is_valid_utf8(relative)) {
    return std::unexpected(Error::message(fmt::format("File name {} is not valid Unicode", quoted_path(match))));
  }
  return relative;
}

// The name without its last extension; a name with only a leading dot stays whole.
std::string file_stem(std::string_view name) {
  // "a.tar.gz" becomes "a.tar", while ".cfg" stays whole.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace

// The result points into `description` and is valid only as long as that is; null means the folder
// has no override.
const InstancePackagerOverrides* override_for_folder(const InstancePackager& description,
                                                     std::string_view folder_name) {
  if (!description.overrides) return nullptr;
  const auto found = description.overrides->find(std::string(folder_name));
  return found == description.overrides->end() ? nullptr : &found->second;
}

// An override's list replaces the description's list as a whole, even when it is empty; the two
// are never merged. The reference points into `description`.
const std::vector<InstancePackagerDataSlot>& data_slots_for_folder(const InstancePackager& description,
                                                                   std::string_view folder_name) {
  const auto* changes = override_for_folder(description, folder_name);
  if (changes && changes->data_slots) return *changes->data_slots;
  return description.data_slots;
}

std::vector<SlotsCoresAndWrites> memory_writes_for_folder(const InstancePackager& description,
                                                          std::string_view folder_name) {
  const auto* changes = override_for_folder(description, folder_name);
  if (changes && changes->memory_writes) return *changes->memory_writes;
  // A description without memory writes gives an empty list, so callers need not tell the two
  // apart.
  return description.memory_writes.value_or(std::vector<SlotsCoresAndWrites>{});
}

std::optional<SlotsCoresAndWrites> core_select_for_folder(const InstancePackager& description,
                                                          std::string_view folder_name) {
  const auto* changes = override_for_folder(description, folder_name);
  if (changes && changes->core_select) return changes->core_select;
  return description.core_select;
}

std::expected<std::vector<fs::path>, Error> collect_slot_matches(const fs::path& folder,
                                                                 const InstancePackagerDataSlot& slot) {
  auto pattern = TRY(GlobPattern::compile(slot.filename));
  std::vector<fs::path> matches = pattern.expand(folder);
  // Filtering after the expansion drops dot names even when the pattern spells out the dot.
  std::erase_if(matches, [](const fs::path& match) {
    const std::string_view name = last_name(match);
    return !name.empty() && name.front() == '.';
  });
  return matches;
}

// Only required slots count: each needs a match, and a Single slot needs exactly one, so two
// candidates make the folder unpackageable. With no required slots the answer is true. A pattern
// that does not compile is an error, not a false.
std::expected<bool, Error> folder_is_packageable(const fs::path& folder,
                                                 std::span<const InstancePackagerDataSlot> slots) {
  for (const auto& slot : slots) {
    if (!slot.required) continue;
    auto matches = TRY(collect_slot_matches(folder, slot));
    if (matches.empty()) return false;
    if (slot.sort == SlotSort::Single && matches.size() > 1) return false;
  }
  return true;
}

std::expected<PackagedInstance, Error> build_instance(const InstancePackager& description, const fs::path& folder,
                                                      std::string_view folder_name) {
  PackagedInstance instance;
  for (const auto& slot : data_slots_for_folder(description, folder_name)) {
    auto matches = TRY(collect_slot_matches(folder, slot));
    // Reversed before numbering, so the last match gets the slot's own id.
    if (slot.sort == SlotSort::Descending) std::reverse(matches.begin(), matches.end());
    // Matches take consecutive ids: a slot with id 5 and three matches fills 5, 6 and 7.
    for (size_t n = 0; n < matches.size(); ++n) {
      // A wrapped id would point the device at another slot.
      if (n > std::numeric_limits<uint64_t>::max() - slot.id) {
        return std::unexpected(Error::message(fmt::format("Data slot id {} + {} does not fit in 64 bits", slot.id, n)));
      }
      auto filename = TRY(path_in_folder(folder, matches[n]));
      instance.data_slots.emplace_back(DataSlot{slot.id + n, std::move(filename)});
    }
  }
  instance.memory_writes = memory_writes_for_folder(description, folder_name);
  instance.core_select = core_select_for_folder(description, folder_name);
  return instance;
}

// Tries three sources in order: the override's filename, taken as it is; the first as_filename
// slot that has a match, without its extension; and last the folder's name.
std::expected<std::string, Error> instance_file_stem(const InstancePackager& description, const fs::path& folder,
                                                     std::string_view folder_name) {
  const auto* changes = override_for_folder(description, folder_name);
  if (changes && changes->filename) return *changes->filename;
  // Only the description's own slots name files, also where an override replaces them.
  for (const auto& slot : description.data_slots) {
    if (!slot.as_filename.value_or(false)) continue;
    auto matches = TRY(collect_slot_matches(folder, slot));
    // A slot without matches passes the choice on to the next one instead of failing.
    if (matches.empty()) continue;
    // This is the first match in the order of expand(); slot.sort plays no part here.
    const std::string_view name = last_name(matches.front());
    if (!is_valid_utf8(name)) {
      return std::unexpected(
          Error::message(fmt::format("File name {} is not valid Unicode", quoted_path(matches.front()))));
    }
    return file_stem(name);
  }
  return std::string(folder_name);
}

}  // namespace tessary::instance_packager
