/*
 * Holds the fixed list of commands with the JSON keys and shapes their arguments must have. The
 * dispatcher looks a name up here first and then walks the args of the row it found, so a body
 * bound under a name without a row can't be reached through dispatch. The list is built once, on
 * first use, and is read-only from then on, which lets tasks on several threads share its rows
 * without a lock.
 */
#include "app/command_table.h"

#include <algorithm>

namespace tessary {

namespace {

using enum ArgType;
// Short names for the last column of the rows; the ArgType values are written bare there thanks to
// the using enum above.
constexpr auto S = Injected::State;
constexpr auto H = Injected::HashCache;
constexpr auto W = Injected::Window;
constexpr auto A = Injected::AppHandle;

// A local static is built on the first call, even when threads race for it, and so does not depend
// on the order in which other globals are initialized.
const std::vector<CommandSpec>& table() {
  // A row is the name, the arguments and the injected values. A third value of true in an argument
  // makes it optional: walkdir_list_files may be called without offPocket or with it null, but not
  // without path. The order of the arguments matters when several are wrong, since checking stops
  // at the first bad one. Keys must match the page's spelling exactly, and a Record needs a reader
  // in the command's binding to have its contents checked.
  static const std::vector<CommandSpec> specs = {
      {"open_pocket", {}, {S, A}},
      {"get_news_feed", {}, {}},
      {"begin_mister_sync_session", {{"host", String}, {"user", String}, {"password", String}}, {W}},
      {"check_root_files", {{"extensions", Strings, true}}, {S, H}},
      {"get_active_jobs", {}, {S}},
      {"stop_job", {{"jobId", String}}, {S}},
      {"downconvert_all_pal_files", {}, {S, W}},
      {"downconvert_single_pal_file", {{"palFilePath", String}}, {}},
      {"move_game", {{"sourcePath", String}, {"destPath", String}}, {S}},
      {"install_and_update_cores",
       {{"updateList", Strings}, {"installList", Strings}, {"options", Record}},
       {S, H, W}},
      {"all_platform_images", {}, {S, A}},
      {"list_backup_saves", {{"backupPath", String}}, {H}},
      {"backup_saves", {{"savePaths", Strings}, {"zipPath", String}, {"maxCount", UnsignedInteger}}, {S, H}},
      {"file_exists", {{"path", String}}, {S}},
      {"install_archive_files",
       {{"files", Record}, {"archiveUrl", String}, {"turbo", Boolean}, {"jobId", String, true}},
       {S, W}},
      {"uninstall_core", {{"coreName", String}}, {S}},
      {"save_file", {{"path", String}, {"buffer", Bytes}}, {S}},
      {"read_text_file", {{"path", String}}, {S, A}},
      {"read_binary_file", {{"path", String}}, {S, A}},
      {"walkdir_list_files", {{"path", String}, {"extensions", Strings}, {"offPocket", Boolean, true}}, {S}},
      {"list_folders", {{"path", String}}, {S}},
      {"list_files", {{"path", String}}, {S}},
      {"open_pocket_folder", {{"pocketPath", String}}, {S, A}},
      {"archive_unarchive_platforms", {{"archive", Strings}, {"unarchive", Strings}}, {S}},
      {"all_platform_data", {}, {S, A}},
      {"kill_plugin", {{"pluginId", String}}, {S}},
      {"uninstall_plugin", {{"pluginId", String}}, {S, A}},
      {"list_and_install_plugins", {{"pluginUrls", Strings}, {"githubToken", String, true}}, {A}},
      {"run_plugin", {{"pluginId", String}}, {S, W, A}},
      {"get_folder_size", {{"folder", String}}, {}},
      {"find_mtime_for_files", {{"fullFilePaths", Strings}}, {}},
      {"save_multiple_files", {{"paths", Strings}, {"data", ByteLists}}, {S}},
      {"find_required_files", {{"coreId", String}, {"includeAlts", Boolean}, {"archiveUrl", String}}, {S, W, H}},
      {"clear_file_cache", {}, {A}},
      {"download_firmware", {{"url", String}, {"fileName", String}, {"md5", String}}, {S, H, W}},
      {"get_firmware_release_notes", {{"version", String}}, {}},
      {"get_firmware_versions_list", {}, {}},
      {"get_file_metadata_mtime_only", {{"filePath", String}}, {S}},
      {"get_file_metadata", {{"filePath", String}}, {S, H}},
      {"get_all_updaters_files", {}, {S}},
      {"run_packager_for_core", {{"coreName", String}}, {S, W}},
      {"list_instance_packageable_cores", {}, {S}},
      {"find_cleanable_files", {{"path", String}}, {S}},
      {"copy_files", {{"copies", Pairs}}, {S, W}},
      {"delete_files", {{"paths", Strings}}, {S}},
      {"create_folder_if_missing", {{"path", String}}, {}},
      {"restore_save", {{"zipPath", String}, {"filePath", String}}, {S}},
      {"list_saves_on_pocket", {}, {S, H}},
      {"list_saves_in_zip", {{"zipPath", String}}, {}},
  };
  return specs;
}

}  // namespace

// The span views the static list, so it stays valid until the program's statics are destroyed.
std::span<const CommandSpec> command_specs() { return table(); }

// Compares names exactly, including case, from the top down; with duplicate names the first row
// would win.
const CommandSpec* find_command_spec(std::string_view name) {
  const auto& specs = table();
  auto it = std::find_if(specs.begin(), specs.end(), [name](const CommandSpec& spec) { return spec.name == name; });
  // The address is that of the row itself, not of a copy. Dispatcher tasks keep it after dispatch
  // has returned, so the list must never grow or be rebuilt.
  return it == specs.end() ? nullptr : &*it;
}

}  // namespace tessary
