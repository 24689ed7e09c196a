/*
 * Works out for each required file whether the card's copy will do and, if not, where a better one
 * can come from. The root copies and archive items are first indexed by name; each file is then
 * looked up on the card and in both indexes, and one decision function turns the three answers
 * into a status. A root copy outranks an archive item throughout. The first read or hash error
 * ends the whole run, and no partial list is returned.
 */
#include "features/required_files/check_file_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "features/core_json_files/data_json.h"
#include "support/card_path.h"

namespace tessary::required_files {

namespace fs = std::filesystem;

namespace {

// A folder counts as present; only absence is not an error.
std::expected<bool, Error> is_present(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // ENOTDIR means that a parent in the path is a plain file, so nothing can exist below it. Other
  // errors, such as a denied permission, say nothing about presence and are passed on.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(Error::io(errno));
}

// A part that is not valid UTF-8 becomes empty text, so it takes no part in the name lookup.
std::string component_text(const fs::path& part) {
  return is_valid_utf8(part.native()) ? part.native() : std::string();
}

// Archive item names are paths inside the archive item, so the file's folder
// name is tried with its name before the bare name.
const RawMetadataItem* find_archive_item(const std::unordered_map<std::string, const RawMetadataItem*>& index,
                                         const DataSlotFile& file) {
  if (index.empty()) return nullptr;
  std::vector<fs::path> parts;
  for (const fs::path& part : file.path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  const std::string parent = parts.size() >= 2 ? component_text(parts[parts.size() - 2]) : std::string();
  std::string leaf;
  // The path's last part can differ from the record's name when the name holds folders. For
  // "sub/x.bin" in "Assets/p/common", the parent is "sub" and the leaf "x.bin", so the keys are
  // "sub/sub/x.bin", "sub/x.bin", "sub/x.bin" and "x.bin".
  if (!parts.empty() && parts.back() != ".." && !parts.back().has_root_path()) leaf = component_text(parts.back());

  for (const std::string& key : {parent + "/" + file.name, file.name, parent + "/" + leaf, leaf}) {
    if (auto found = index.find(key); found != index.end()) return found->second;
  }
  return nullptr;
}

// Compares numbers, not texts. An item whose CRC is absent or does not parse never matches, so the
// card's file is then reported as needing an update.
bool crc_matches(const RawMetadataItem& item, uint32_t card_crc) {
  if (!item.crc32) return false;
  const auto expected = parse_hex_u32(*item.crc32);
  return expected && *expected == card_crc;
}

std::expected<DataSlotFileStatus, Error> decide(const DataSlotFile& file, const fs::path& full_path, bool on_card,
                                                const RootFile* root, const RawMetadataItem* item,
                                                const std::shared_ptr<SharedHashCache>& hash_cache) {
  if (on_card && root) {
    auto card_md5 = TRY(md5_for_file(full_path, hash_cache));
    // With an expected MD5 of B, a card copy hashing to B exists, whatever the root holds. Card A
    // with root B gives FoundAtRoot, and card A with root C gives RootNeedsUpdate. Without an
    // expected MD5, the root copy itself is the reference.
    if (file.md5) {
      if (card_md5 == *file.md5) return file_status::Exists{};
      if (root->md5() == *file.md5) return file_status::FoundAtRoot{*root};
      return file_status::RootNeedsUpdate{*root};
    }
    if (card_md5 == root->md5()) return file_status::Exists{};
    return file_status::FoundAtRoot{*root};
  }
  if (on_card && item) {
    auto card_crc = TRY(crc32_for_file(full_path, hash_cache));
    if (crc_matches(*item, card_crc)) return file_status::Exists{};
    return file_status::NeedsUpdateFromArchive{archive_info(*item)};
  }
  // Neither a root copy nor an archive item is there to compare with, so presence alone decides
  // and the file is not hashed.
  if (on_card) return file_status::Exists{};
  if (root) return file_status::FoundAtRoot{*root};
  if (item) return file_status::MissingButOnArchive{archive_info(*item)};
  return file_status::NotFound{};
}

}  // namespace

std::expected<std::vector<DataSlotFile>, Error> compute_file_statuses(std::vector<DataSlotFile> files,
                                                                      std::vector<RawMetadataItem> archive_items,
                                                                      std::vector<RootFile> root_files,
                                                                      ProgressTracker progress,
                                                                      const fs::path& card_root,
                                                                      const std::shared_ptr<SharedHashCache>& hash_cache) {
  // Later entries of the same name replace earlier ones.
  std::unordered_map<std::string, const RawMetadataItem*> archive_index;
  // Both indexes hold pointers into the by-value parameters, so those vectors must not be resized
  // while the loop runs. The statuses copy what they need and outlive them.
  for (const RawMetadataItem& item : archive_items) archive_index.insert_or_assign(item.name, &item);
  std::unordered_map<std::string, const RootFile*> root_index;
  for (const RootFile& root : root_files) root_index.insert_or_assign(root.match_name(), &root);

  for (DataSlotFile& file : files) {
    progress.set_message("data_slot", file.name);
    const fs::path full_path = card_root / file.path;
    auto on_card = TRY(is_present(full_path));
    const auto root = root_index.find(file.name);
    auto status = TRY(decide(file, full_path, on_card, root == root_index.end() ? nullptr : root->second,
                             find_archive_item(archive_index, file), hash_cache));
    file.status = std::move(status);
    progress.add_units(1);
  }
  return files;
}

}  // namespace tessary::required_files
