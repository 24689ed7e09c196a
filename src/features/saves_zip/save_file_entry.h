#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// One save file or one backup archive as the page sees it.
struct SaveFileEntry {
  uint32_t last_modified = 0;  // whole Unix seconds
  uint32_t crc32 = 0;
  std::string filename;  // below the listed root with its leading "/", or a backup's bare name

  // By time, then CRC-32, then name byte by byte: backups are de-duplicated in this order.
  friend auto operator<=>(const SaveFileEntry&, const SaveFileEntry&) = default;
};

nlohmann::ordered_json to_json(const SaveFileEntry& entry);
nlohmann::ordered_json to_json(const std::vector<SaveFileEntry>& entries);

// The reply of list_backup_saves.
struct BackupSavesResult {
  std::vector<SaveFileEntry> files;  // in directory order
  bool exists = false;
};

nlohmann::ordered_json to_json(const BackupSavesResult& result);

}  // namespace tessary
