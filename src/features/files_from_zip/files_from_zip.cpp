/*
 * Answers questions about the entries of a zip, namely their names, CRC-32 and MD5, and unpacks a
 * whole zip when asked. The calls that take only a path open their own reader each time, while the
 * MD5 call works on a reader the caller already holds and needs the path just for the cache.
 */
#include "features/files_from_zip/files_from_zip.h"

#include <cerrno>

#include "support/digest.h"

namespace tessary::files_from_zip {

namespace fs = std::filesystem;

std::vector<std::string> entry_names(const zip::ZipReader& reader) {
  std::vector<std::string> names;
  for (const auto& entry : reader.entries()) {
    // Only the first character of the full name is tested: ".a" is left out, "x/.a" stays.
    if (entry.name.starts_with('.')) continue;
    names.push_back(entry.name);
  }
  return names;
}

std::expected<std::vector<std::string>, Error> list_zip_entry_names(const fs::path& zip_path) {
  auto reader = TRY(zip::ZipReader::open(zip_path));
  return entry_names(reader);
}

std::expected<uint32_t, Error> zip_entry_crc32(const fs::path& zip_path, std::string_view name) {
  auto reader = TRY(zip::ZipReader::open(zip_path));
  auto entry = TRY(reader.entry(name));
  // This is the checksum recorded for the entry; the content is not hashed here.
  return entry->crc32;
}

std::expected<void, Error> extract_zip(const fs::path& zip_path, const fs::path& destination) {
  return zip::extract_zip_file(zip_path, destination);
}

std::expected<std::string, Error> zip_entry_md5(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                                const fs::path& zip_path,
                                                const std::shared_ptr<SharedHashCache>& cache) {
  // Folders and links have no content of their own to compare with a file.
  if (entry.is_directory) return std::unexpected(Error::io(EISDIR));
  if (entry.is_symlink) return std::unexpected(Error::io(ELOOP));

  // Concatenated, not joined: an absolute entry name must not replace the zip's path.
  const std::string key = zip_path.native() + "/" + entry.name;
  // The lambda feeds the digest block by block, and a read error is returned in place of a hash.
  return cached_md5_of(zip_path, key, cache, [&]() -> std::expected<std::string, Error> {
    digest::Md5 md5;
    TRY(reader.stream(entry, [&](std::span<const uint8_t> bytes) -> std::expected<void, Error> {
      md5.update(bytes);
      return {};
    }));
    return digest::to_hex(md5.finish());
  });
}

}  // namespace tessary::files_from_zip
