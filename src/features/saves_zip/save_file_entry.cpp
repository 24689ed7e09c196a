/*
 * Builds the JSON replies by nesting: a result's list goes through the vector overload, which
 * converts entry by entry. Keys keep their insertion order.
 */
#include "features/saves_zip/save_file_entry.h"

namespace tessary {

nlohmann::ordered_json to_json(const SaveFileEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["last_modified"] = entry.last_modified;
  out["crc32"] = entry.crc32;
  out["filename"] = entry.filename;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<SaveFileEntry>& entries) {
  // Starting from an array makes an empty list come out as [], not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : entries) out.push_back(to_json(entry));
  return out;
}

nlohmann::ordered_json to_json(const BackupSavesResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["files"] = to_json(result.files);
  out["exists"] = result.exists;
  return out;
}

}  // namespace tessary
