/*
 * Reads a core's core.json into a CoreFile and boils that down to a CoreSummary, passing each
 * failure up as a value.
 */
#include "features/core_json_files/core_json.h"

#include "support/card_path.h"
#include "support/read_file.h"

namespace tessary {

namespace fs = std::filesystem;

std::expected<CoreFile, json::ReadError> parse_core_json(std::string_view text) {
  return json::from_text<CoreFile>(text);
}

std::expected<CoreFile, Error> read_core_json(const fs::path& core_folder) {
  const fs::path file = core_folder / "core.json";
  auto text = TRY(read_utf8_file(file));
  auto parsed = parse_core_json(text);
  if (!parsed) return std::unexpected(Error::message("Failed to parse JSON file " + lossy_utf8(file.native()) + ": " + parsed.error().message));
  return std::move(*parsed);
}

std::expected<CoreSummary, Error> summarise_core_json(CoreFile file) {
  CoreMetadata& metadata = file.core().metadata;
  // Guards the front() below, which is undefined on an empty list.
  if (metadata.platform_ids.empty()) return std::unexpected(Error::message("core.json lists no platform ids"));
  // Braces evaluate left to right, so front() is copied while the list is still whole;
  // platform_ids must be moved last.
  return CoreSummary{std::move(metadata.author), metadata.platform_ids.front(), std::move(metadata.shortname),
                     std::move(metadata.platform_ids)};
}

}  // namespace tessary
