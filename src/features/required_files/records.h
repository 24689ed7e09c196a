#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/root_files/root_file.h"
#include "support/error.h"
#include "support/json_record.h"

namespace tessary {

// An unsigned 64-bit number that JSON carries as a text of decimal digits
// (one leading "+" allowed when read).
struct DecimalU64 {
  uint64_t value = 0;
  friend bool operator==(const DecimalU64&, const DecimalU64&) = default;
};

}  // namespace tessary

template <>
struct tessary::json::Codec<tessary::DecimalU64> {
  static bool read(Reader& r, const Node& n, DecimalU64& out);
  static void write(const DecimalU64& v, Value& out) { out = std::to_string(v.value); }
};

namespace tessary {

// A file's entry on the archive site.
struct ArchiveInfo {
  std::string url;    // the metadata item's name, appended to the archive's address
  std::string crc32;  // as the site wrote it; empty when it gave none
  std::optional<DecimalU64> mtime;
  std::optional<DecimalU64> size;
  friend bool operator==(const ArchiveInfo&, const ArchiveInfo&) = default;
};
TESSARY_RECORD(ArchiveInfo, url, crc32, mtime, size)

// What was found for a required file, and so what the installer must do.
namespace file_status {
struct Exists {
  friend bool operator==(const Exists&, const Exists&) = default;
};
TESSARY_RECORD(Exists)

struct NeedsUpdateFromArchive {
  ArchiveInfo archive;
  friend bool operator==(const NeedsUpdateFromArchive&, const NeedsUpdateFromArchive&) = default;
};
TESSARY_NEWTYPE(NeedsUpdateFromArchive, archive)

struct MissingButOnArchive {
  ArchiveInfo archive;
  friend bool operator==(const MissingButOnArchive&, const MissingButOnArchive&) = default;
};
TESSARY_NEWTYPE(MissingButOnArchive, archive)

struct FoundAtRoot {
  RootFile root;
  friend bool operator==(const FoundAtRoot&, const FoundAtRoot&) = default;
};
TESSARY_RECORD(FoundAtRoot, root)

// The card's copy and the root's both differ from the slot's MD5.
struct RootNeedsUpdate {
  RootFile root;
  friend bool operator==(const RootNeedsUpdate&, const RootNeedsUpdate&) = default;
};
TESSARY_RECORD(RootNeedsUpdate, root)

struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
TESSARY_RECORD(NotFound)

struct NotChecked {
  friend bool operator==(const NotChecked&, const NotChecked&) = default;
};
TESSARY_RECORD(NotChecked)
}  // namespace file_status

// In this order; written {"type": name, ...payload}.
struct DataSlotFileStatus
    : std::variant<file_status::Exists, file_status::NeedsUpdateFromArchive, file_status::MissingButOnArchive,
                   file_status::FoundAtRoot, file_status::RootNeedsUpdate, file_status::NotFound,
                   file_status::NotChecked> {
  using variant::variant;
  DataSlotFileStatus() : variant(file_status::NotChecked{}) {}
  friend bool operator==(const DataSlotFileStatus&, const DataSlotFileStatus&) = default;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
};
TESSARY_TAGGED_ENUM(DataSlotFileStatus, "type", "Exists", "NeedsUpdateFromArchive", "MissingButOnArchive",
                    "FoundAtRoot", "RootNeedsUpdate", "NotFound", "NotChecked")

// One file a core's data slots or instance files need.
struct DataSlotFile {
  std::string name;            // as the slot gives it; root copies are matched by it
  std::filesystem::path path;  // relative to the card root
  bool required = false;
  DataSlotFileStatus status;
  std::optional<std::string> md5;  // the slot's expected MD5, compared as written
  friend bool operator==(const DataSlotFile&, const DataSlotFile&) = default;
};
TESSARY_RECORD(DataSlotFile, name, path, required, status, md5)
TESSARY_DEFAULTS(DataSlotFile, required)

// One file of the archive site's metadata document.
struct RawMetadataItem {
  std::string name;
  std::optional<std::string> crc32;
  std::optional<std::string> md5;
  std::optional<DecimalU64> mtime;
  std::optional<DecimalU64> size;
  friend bool operator==(const RawMetadataItem&, const RawMetadataItem&) = default;
};
TESSARY_RECORD(RawMetadataItem, name, crc32, md5, mtime, size)

struct MetadataResponse {
  std::vector<RawMetadataItem> files;
  friend bool operator==(const MetadataResponse&, const MetadataResponse&) = default;
};
TESSARY_RECORD(MetadataResponse, files)

// The archive site's metadata document; the message is the reader's, with its place.
std::expected<MetadataResponse, std::string> parse_metadata_response(std::string_view text);

// The entry of an archive item as a status carries it.
ArchiveInfo archive_info(const RawMetadataItem& item);

// The card root joined with each record's path, in order. A path that is
// absolute, has a ".." part or leads out through a link is refused, so that
// no record can address a file off the card.
std::expected<std::vector<std::filesystem::path>, Error> join_archive_file_paths(
    const std::filesystem::path& card_root, const std::vector<DataSlotFile>& files);

}  // namespace tessary

