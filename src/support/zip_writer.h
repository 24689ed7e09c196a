#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "support/error.h"

namespace tessary::zip {

// A zip entry's date and time fields. They hold UTC here, in two-second steps,
// for the years 1980 to 2107.
struct DosDateTime {
  std::uint16_t date = 1 << 5 | 1;  // 1980-01-01
  std::uint16_t time = 0;

  // Fails for a time outside 1980-01-01 00:00:00 to 2107-12-31 23:59:59 UTC.
  static std::expected<DosDateTime, Error> from_unix_seconds(std::int64_t seconds);
  // Unix seconds of the fields; impossible fields (month 0, day 0) count as the first.
  std::int64_t to_unix_seconds() const;

  bool operator==(const DosDateTime&) const = default;
};

struct EntryAttributes {
  std::uint32_t permissions = 0755;  // the type bits are added by the kind of entry
  DosDateTime modified;
};

// Writes a zip archive: files as Deflate entries at level 6, folders as
// stored entries, each with a Unix mode and a time. The archive is an
// AtomicFile that finish() puts in place, so the target never holds half an
// archive; without finish() nothing of it stays. A failed add leaves the
// archive as it was before that entry.
class ZipWriter {
 public:
  // Fails when the new file cannot be made in the target's folder (a missing
  // folder is not created).
  static std::expected<ZipWriter, Error> create(const std::filesystem::path& target);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Names are stored as given (a "\" stays a "\"); a name already in the
  // archive is refused.
  std::expected<void, Error> add_bytes(std::string_view name, std::span<const std::uint8_t> data,
                                       const EntryAttributes& attributes);
  std::expected<void, Error> add_bytes(std::string_view name, std::string_view data, const EntryAttributes& attributes);
  // Streams the file's content (following a link) into the entry.
  std::expected<void, Error> add_file(std::string_view name, const std::filesystem::path& source,
                                      const EntryAttributes& attributes);
  // A folder entry; "/" is appended unless the name ends with "/" or "\".
  std::expected<void, Error> add_directory(std::string_view name, const EntryAttributes& attributes);

  // Writes the central directory and puts the archive in place.
  std::expected<void, Error> finish();

  const std::filesystem::path& target() const;

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tessary::zip
