#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::zip {

// Compression methods the reader decodes, by their zip numbers.
enum class Method : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  BZip2 = 12,
  Lzma = 14,
  Zstandard = 93,
  Xz = 95,
  Ppmd = 98,
};

// One entry as the central directory records it.
struct ZipEntry {
  std::string name;  // as stored; names not marked UTF-8 that are not UTF-8 are read as code page 437
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc32 = 0;     // the recorded value, not checked against the data
  std::int64_t modified = 0;   // Unix seconds: the extended timestamp if present, else the date fields as UTC
  std::uint32_t mode = 0;      // Unix st_mode with its type bits
  std::uint16_t method = 0;
  bool is_directory = false;   // a folder mode, or a name ending with "/" or "\"
  bool is_symlink = false;
  bool is_encrypted = false;
  std::uint64_t header_offset = 0;  // of the local header
};

using EntrySink = std::function<std::expected<void, Error>(std::span<const std::uint8_t> bytes)>;
using EntryFilter = std::function<bool(const ZipEntry& entry)>;

// Reads a zip archive through its central directory. Entry data is decoded
// piece by piece (libarchive for most methods, our own inflate64 for method
// 9) and checked against the recorded size and CRC-32. A reader is cheap to
// copy, and its calls may run on several threads at once.
class ZipReader {
 public:
  // Reads entries from the file as they are needed; the file stays open.
  static std::expected<ZipReader, Error> open(const std::filesystem::path& path);
  static std::expected<ZipReader, Error> from_bytes(std::vector<std::uint8_t> bytes);

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The first entry of exactly this name (case and separators as stored).
  const ZipEntry* find(std::string_view name) const;
  // The same, with the reader's "not found" error.
  std::expected<const ZipEntry*, Error> entry(std::string_view name) const;

  std::expected<void, Error> stream(const ZipEntry& entry, const EntrySink& sink) const;
  std::expected<std::vector<std::uint8_t>, Error> read(const ZipEntry& entry) const;
  std::expected<std::vector<std::uint8_t>, Error> read(std::string_view name) const;

  // Writes the entry's content to `target`, replacing a file there but never
  // writing through a symbolic link. The file gets the entry's time; on
  // failure it is removed.
  std::expected<void, Error> extract_to_file(const ZipEntry& entry, const std::filesystem::path& target) const;

  // Extracts every entry (or those `keep` accepts) under `destination`,
  // creating it when missing. Names are split at "/" and "\". The archive is
  // refused before anything is written when a name is absolute or has a ".."
  // part; a symbolic link entry is made only when its target is relative
  // without "..", otherwise it fails there. Links already inside the folder
  // are never followed.
  std::expected<void, Error> extract_all(const std::filesystem::path& destination, const EntryFilter& keep = {}) const;

  class Source;

 private:
  ZipReader(std::shared_ptr<const Source> source, std::vector<ZipEntry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}
  static std::expected<ZipReader, Error> parse(std::shared_ptr<const Source> source);

  std::shared_ptr<const Source> source_;
  std::vector<ZipEntry> entries_;
};

// The entry name as a relative path, or an error when it would leave the
// folder it is extracted into (absolute, "..", a NUL). "." and empty parts
// are dropped; the result joins the parts with "/" and is empty for the
// folder itself.
std::expected<std::string, Error> enclosed_name(std::string_view name);

// The entry name made safe by dropping what could leave a folder: cut at the
// first NUL, split at "/" and "\", and keep only plain parts ("../Cores/x"
// gives "Cores/x"). Joined with "/".
std::string sanitized_name(std::string_view name);

// Opens the zip at `zip_path` and extracts it all under `destination`. An
// archive that cannot be opened gives the reader's error; a failure while
// extracting reads "Failed to extract <zip path>" over the reader's error.
std::expected<void, Error> extract_zip_file(const std::filesystem::path& zip_path,
                                            const std::filesystem::path& destination);

}  // namespace tessary::zip
