#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "features/plugins/plugin_records.h"
#include "support/error.h"

namespace tessary::plugins {

// A plug-in's folder in the application's data folder, named by its id.
inline constexpr const char* kModuleFile = "plugin.wasm";
inline constexpr const char* kInfoFile = "plugin.json";
inline constexpr const char* kMetaFile = "metadata.json";
inline constexpr const char* kHostFolder = "host";

// An id names one folder: not empty, no "/", "\" or ":", not "." or "..".
bool is_plugin_id(std::string_view id);

// The folder of a plug-in id in the data folder, or nothing for an id that names no single folder.
std::optional<std::filesystem::path> plugin_folder(const std::filesystem::path& data_dir, std::string_view id);

// Only a folder holding "metadata.json" or "plugin.wasm" is a plug-in's:
// the data folder also holds our settings and the webview's own folders.
bool holds_plugin(const std::filesystem::path& folder);

// "plugin.json": the I/O error of reading it, or "Failed to parse JSON file {}: {}".
std::expected<PluginInfo, Error> read_plugin_info(const std::filesystem::path& file);

// "metadata.json", or nothing when it is missing, unreadable or incomplete.
std::optional<PluginMeta> read_plugin_meta(const std::filesystem::path& file);

}  // namespace tessary::plugins
