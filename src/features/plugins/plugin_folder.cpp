/*
 * Maps plug-in ids to folders directly under the data folder and reads the two JSON records kept
 * there. A failed description read carries its error; a failed metadata read gives only nothing.
 */
#include "features/plugins/plugin_folder.h"

#include <fmt/format.h>

#include "support/read_file.h"

namespace tessary::plugins {

namespace fs = std::filesystem;

bool is_plugin_id(std::string_view id) {
  // A NUL is refused too, because system calls would end the path there.
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\:") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::optional<fs::path> plugin_folder(const fs::path& data_dir, std::string_view id) {
  if (!is_plugin_id(id)) return std::nullopt;
  return data_dir / std::string(id);
}

bool holds_plugin(const fs::path& folder) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is refused here, while a dangling
  // link under either file name below still counts as present.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
  return fs::exists(fs::symlink_status(folder / kMetaFile, error)) ||
         fs::exists(fs::symlink_status(folder / kModuleFile, error));
}

std::expected<PluginInfo, Error> read_plugin_info(const fs::path& file) {
  auto text = TRY(read_whole_file(file));
  auto info = json::from_text<PluginInfo>(text);
  if (!info) {
    return std::unexpected(Error::message(fmt::format("Failed to parse JSON file {}: {}", file.string(), info.error().message)));
  }
  return std::move(*info);
}

std::optional<PluginMeta> read_plugin_meta(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  auto meta = json::from_text<PluginMeta>(*text);
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

}  // namespace tessary::plugins
