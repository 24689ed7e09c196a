/*
 * Holds the conversions behind the required-file records: reading the metadata document, carrying
 * an item into a status, resolving record paths on the card and decoding numbers written as text.
 * Failures come back as values, and one refused path fails the whole list.
 */
#include "features/required_files/records.h"

#include <fmt/format.h>

#include "support/card_path.h"

namespace tessary {

namespace fs = std::filesystem;

std::expected<MetadataResponse, std::string> parse_metadata_response(std::string_view text) {
  auto parsed = json::from_text<MetadataResponse>(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  return std::move(*parsed);
}

ArchiveInfo archive_info(const RawMetadataItem& item) {
  return {item.name, item.crc32.value_or(""), item.mtime, item.size};
}

std::expected<std::vector<fs::path>, Error> join_archive_file_paths(const fs::path& card_root,
                                                                    const std::vector<DataSlotFile>& files) {
  std::vector<fs::path> joined;
  joined.reserve(files.size());
  for (const DataSlotFile& file : files) {
    const auto refused = [&] {
      return std::unexpected(Error::message(
          fmt::format("Refusing the required file {}: its path {} leaves the card", file.name, quoted_path(file.path))));
    };
    // Joining an absolute path with operator/ would discard the card root, so it is refused before
    // any join.
    if (file.path.empty() || file.path.has_root_path()) return refused();
    for (const fs::path& part : file.path) {
      if (part == "..") return refused();
    }
    auto path = TRY(join_card_path(card_root, file.path.native()));
    joined.push_back(std::move(path));
  }
  return joined;
}

}  // namespace tessary

namespace tessary::json {

bool Codec<DecimalU64>::read(Reader& r, const Node& n, DecimalU64& out) {
  if (n.kind != Node::Kind::String) return r.invalid_type(n, "a string");
  std::string_view digits = n.text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // A lone "+" is reported as an invalid digit, unlike an empty text. Only one sign is removed, so
  // "++5" fails in the loop.
  if (digits.empty()) return r.custom(n, n.text.empty() ? "cannot parse integer from empty string" : "invalid digit found in string");
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return r.custom(n, "invalid digit found in string");
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a final 5 gives exactly UINT64_MAX and passes; a final 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return r.custom(n, "number too large to fit in target type");
    value = value * 10 + digit;
  }
  out.value = value;
  return true;
}

}  // namespace tessary::json
