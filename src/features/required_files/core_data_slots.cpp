/*
 * Turns the data slots of a core, and those of its instance files, into records of required files
 * with paths relative to the card root. A slot's parameter bits choose the folder, the name is
 * checked, and then the record is made or skipped with a warning. An unsuitable path costs only
 * that one file, while a platform index out of range fails the whole call. The last functions
 * filter and deduplicate the collected records; both deduplicating ones sort first, because only
 * neighbouring equal paths are merged.
 */
#include "features/required_files/core_data_slots.h"

#include <algorithm>

#include <fmt/format.h>

#include "features/required_files/log.h"
#include "support/card_path.h"

namespace tessary::required_files {

namespace fs = std::filesystem;

namespace {

struct SlotFolder {
  std::string folder;  // "Assets/<platform>/<common or core id>"
  // Cleared when the platform id is not a plain folder name or an instance path is refused;
  // placed() then skips the file instead of failing the core.
  bool safe = true;
};

std::expected<SlotFolder, Error> slot_folder(const DataSlot& slot, const std::vector<std::string>& platform_ids,
                                             const std::string& core_id) {
  const SlotParameterBits bits = slot_parameter_bits(slot.parameters);
  // The index is zero-based: with one platform id, index 0 is valid and index 1 is an error.
  if (bits.platform_index >= platform_ids.size()) {
    return std::unexpected(Error::message(fmt::format("Data slot {} names platform {} but the core has {} platform ids",
                                                      slot.name, bits.platform_index, platform_ids.size())));
  }
  const std::string& platform = platform_ids[bits.platform_index];
  return SlotFolder{fmt::format("Assets/{}/{}", platform, bits.core_specific ? core_id : "common"),
                    is_folder_name(platform)};
}

// `below` is the file's path below the slot's folder; the record is named `name`.
std::optional<DataSlotFile> placed(const SlotFolder& folder, const std::string& name, const std::string& below,
                                   bool required, const std::optional<std::string>& md5) {
  // The folder and the part below it are judged separately, before they are joined, so a refused
  // text never becomes part of a record's path.
  if (!folder.safe || !is_enclosed_relative(below)) {
    logger()->warn("Skipping the required file {} in {}: its path would leave the card", quoted_text(below),
                   quoted_text(folder.folder));
    return std::nullopt;
  }
  return DataSlotFile{name, fs::path(folder.folder) / below, required, file_status::NotChecked{}, md5};
}

// An instance's data path and a file name as one path below the slot's
// folder. Leading and doubled separators of the data path stay below the
// folder ("/" is what the packager writes for games directly in it); a ".."
// part gives nothing.
std::optional<std::string> instance_file_below(std::string_view data_path, const std::string& file_name) {
  std::string below;
  // The bound is inclusive so that an empty data path still makes one pass, with an empty part.
  // "/a//b" splits into "", "a", "" and "b" and gives "a/b/"; "/" gives only empty parts, so the
  // file lands directly in the slot's folder.
  for (size_t start = 0; start <= data_path.size();) {
    const size_t end = std::min(data_path.find('/', start), data_path.size());
    const std::string_view part = data_path.substr(start, end - start);
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!part.empty()) below.append(part).push_back('/');
    // Steps over the separator. After the last part this is size + 1, which ends the loop.
    start = end + 1;
  }
  return below + file_name;
}

}  // namespace

bool is_enclosed_relative(std::string_view text) {
  if (text.empty() || text.starts_with('/') || text.find('\0') != std::string_view::npos) return false;
  // Whole path parts are compared, so "a..b/c" passes while "a/../b" is refused, even though it
  // would end up inside the folder.
  for (const fs::path& part : fs::path(std::string(text))) {
    if (part == "..") return false;
  }
  return true;
}

bool is_folder_name(std::string_view text) {
  return is_enclosed_relative(text) && text.find('/') == std::string_view::npos && text != ".";
}

std::expected<std::vector<DataSlotFile>, Error> data_slot_files(const DataSlot& slot,
                                                                const std::vector<std::string>& platform_ids,
                                                                const std::string& core_id) {
  std::vector<DataSlotFile> files;
  // Tested before the folder is worked out, so a slot without a file name cannot fail on its
  // platform index.
  if (!slot.filename) return files;
  auto folder = TRY(slot_folder(slot, platform_ids, core_id));
  if (auto file = placed(folder, *slot.filename, *slot.filename, slot.required, slot.md5)) {
    files.push_back(std::move(*file));
  }
  for (const std::string& alternate : slot.alternate_filenames.value_or(std::vector<std::string>{})) {
    // Alternates inherit the slot's required flag and MD5. Each is checked by itself, so a refused
    // one does not drop the others.
    if (auto file = placed(folder, alternate, alternate, slot.required, slot.md5)) files.push_back(std::move(*file));
  }
  return files;
}

std::expected<std::vector<DataSlotFile>, Error> instance_slot_files(const InstanceData& instance,
                                                                    const std::vector<DataSlot>& data_slots,
                                                                    const std::vector<std::string>& platform_ids,
                                                                    const std::string& core_id) {
  std::vector<DataSlotFile> files;
  for (const InstanceDataSlot& instance_slot : instance.data_slots) {
    const uint32_t id = int_or_hex_to_u32(instance_slot.id);
    // Ids are compared by value, so a hexadecimal and a decimal spelling of the same number match.
    const auto slot = std::find_if(data_slots.begin(), data_slots.end(),
                                   [&](const DataSlot& s) { return int_or_hex_to_u32(s.id) == id; });
    // The matched slot places the file; whether it names a file of its own does not matter.
    if (slot == data_slots.end()) continue;
    auto folder = TRY(slot_folder(*slot, platform_ids, core_id));
    // data_path and filename are checked apart, so "a/.." plus "../x" cannot meet in the middle.
    auto below = instance_file_below(instance.data_path, instance_slot.filename);
    // Changes this pass's own SlotFolder, so other slots are unaffected, and leaves the skipping
    // and the warning to placed().
    if (!below || !is_enclosed_relative(instance_slot.filename)) folder.safe = false;
    // When the data path was refused there is no joined path, and the bare file name stands in for
    // it in the warning.
    const std::string& shown = below ? *below : instance_slot.filename;
    if (auto file = placed(folder, instance_slot.filename, shown, slot->required, instance_slot.md5)) {
      files.push_back(std::move(*file));
    }
  }
  return files;
}

void drop_save_and_config_slots(std::vector<DataSlotFile>& required, std::vector<DataSlotFile> batch) {
  for (DataSlotFile& file : batch) {
    // The name is tested, not the path, and only its ending counts: "game.sav" is dropped,
    // "game.sav.bin" stays.
    if (file.name.ends_with(".sav") || file.name.ends_with(".cfg")) continue;
    required.push_back(std::move(file));
  }
}

void sort_and_keep_first_of_each_path(std::vector<DataSlotFile>& files) {
  // The stable sort keeps input order among equal paths, so the record that survives is the one
  // the caller added first.
  std::stable_sort(files.begin(), files.end(),
                   [](const DataSlotFile& a, const DataSlotFile& b) { return a.path.compare(b.path) < 0; });
  const auto end = std::unique(files.begin(), files.end(),
                               [](const DataSlotFile& kept, const DataSlotFile& next) { return kept.path == next.path; });
  files.erase(end, files.end());
}

void sort_and_dedup_required_files(std::vector<DataSlotFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const DataSlotFile& a, const DataSlotFile& b) {
    if (const int order = a.path.compare(b.path); order != 0) return order < 0;
    // For one path with records in the order no MD5, MD5 A, MD5 B, the sort gives A, B, none, and
    // A is kept. Between two records that both have an MD5, input order decides.
    return a.md5.has_value() && !b.md5.has_value();
  });
  const auto end = std::unique(files.begin(), files.end(),
                               [](const DataSlotFile& kept, const DataSlotFile& next) { return kept.path == next.path; });
  files.erase(end, files.end());
}

}  // namespace tessary::required_files
