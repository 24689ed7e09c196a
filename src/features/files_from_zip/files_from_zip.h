#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/hash_cache.h"
#include "support/error.h"
#include "support/zip_reader.h"

namespace tessary::files_from_zip {

// Entry names in central-directory order, without those whose first
// character is "." (empty names and folder entries are kept).
std::vector<std::string> entry_names(const zip::ZipReader& reader);
std::expected<std::vector<std::string>, Error> list_zip_entry_names(const std::filesystem::path& zip_path);

// The CRC-32 the central directory records for the entry of exactly this
// name; nothing is decompressed.
std::expected<uint32_t, Error> zip_entry_crc32(const std::filesystem::path& zip_path, std::string_view name);

// Extracts every entry under `destination`; a failure while extracting reads
// "Failed to extract <zip path>" over the reader's error.
std::expected<void, Error> extract_zip(const std::filesystem::path& zip_path, const std::filesystem::path& destination);

// The MD5 of one entry's content, streamed out of the zip and cached under
// the zip's path joined with the entry name and the zip's modification time,
// a key no real file can have. `cache` may be null.
std::expected<std::string, Error> zip_entry_md5(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                                const std::filesystem::path& zip_path,
                                                const std::shared_ptr<SharedHashCache>& cache);

}  // namespace tessary::files_from_zip
