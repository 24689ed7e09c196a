/*
 * Reads updaters.json from one core folder, or from each folder directly below a cores folder.
 * Both readers go through read_file(), which turns a read or parse failure into an Error, and both
 * treat a missing file as normal.
 */
#include "features/install_zip/updaters_json.h"

#include <fmt/format.h>

#include "features/install_zip/card_folders.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/read_file.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

std::expected<UpdatersFile, Error> read_file(const fs::path& file) {
  auto text = TRY(read_utf8_file(file));
  auto parsed = json::from_text<UpdatersFile>(text);
  if (!parsed) {
    return std::unexpected(
        Error::message(fmt::format("Failed to parse JSON file {}: {}", lossy_utf8(file.native()), parsed.error().message)));
  }
  return std::move(*parsed);
}

}  // namespace

std::expected<std::optional<UpdatersFile>, Error> read_updaters_json(const fs::path& core_folder) {
  const fs::path file = core_folder / "updaters.json";
  if (!exists(file, Links::Follow)) return std::optional<UpdatersFile>();
  auto read = TRY(read_file(file));
  return std::optional<UpdatersFile>(std::move(read));
}

std::expected<std::vector<std::pair<std::string, UpdatersFile>>, Error> read_all_updaters_files(
    const fs::path& cores_folder) {
  std::error_code error;
  fs::directory_iterator entries(cores_folder, error);
  if (error) return std::unexpected(Error::io(error));

  std::vector<std::pair<std::string, UpdatersFile>> files;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return std::unexpected(Error::io(error));
    const fs::path folder = entries->path();
    if (!is_folder_at(folder)) continue;
    const std::string name = folder.filename().native();
    // A name that is not valid UTF-8 drops its folder without an error, unlike a broken file,
    // which ends the call.
    if (name.empty() || !is_valid_utf8(name)) continue;
    const fs::path file = folder / "updaters.json";
    if (!exists(file, Links::Follow)) continue;
    auto read = TRY(read_file(file));
    files.emplace_back(name, std::move(read));
  }
  // A failed increment() makes the iterator equal to the end, so the loop stops and the error is
  // seen here. Without this check a listing cut short would pass as complete.
  if (error) return std::unexpected(Error::io(error));
  return files;
}

}  // namespace tessary::install_zip
