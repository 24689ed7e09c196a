#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessary::platform {

// One front-end file as it is carried in the binary: its path (beginning
// with "/") and its bytes as one Brotli stream.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> body;
};

// Read-only map from path to compressed asset. Entries must be sorted by path.
class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> sorted_entries) : entries_(sorted_entries) {}

  // The uncompressed bytes of the asset with exactly this path; a body that
  // does not decompress counts as missing. Nothing is cached.
  std::optional<std::vector<uint8_t>> get(std::string_view path) const;
  // Whether an asset has exactly this path, without reading it.
  bool contains(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  const AssetEntry* find(std::string_view path) const;

  std::span<const AssetEntry> entries_;
};

// The table compiled into the application from the front end's build output.
const AssetTable& embedded_assets();

// SHA-256 source hashes of the scripts ("'sha256-...'"), one per script asset.
std::span<const std::string_view> embedded_script_hashes();

}  // namespace tessary::platform
