/*
 * Connects the names of the file commands, from existence checks and reads to copying and
 * deleting, with the bodies that carry them out.
 */
#include "commands/files.h"

#include "commands/files_bodies.h"

namespace tessary {

// Assignment replaces a body already entered under the same name and leaves other entries alone.
// The key is the name a command is looked up by, so renaming one here also changes what callers
// must send.
void bind_file_commands(std::map<std::string, CommandBody>& table) {
  table["file_exists"] = files::file_exists;
  table["save_file"] = files::save_file;
  table["read_text_file"] = files::read_text_file;
  table["read_binary_file"] = files::read_binary_file;
  table["walkdir_list_files"] = files::walkdir_list_files;
  table["list_folders"] = files::list_folders;
  table["list_files"] = files::list_files;
  table["find_cleanable_files"] = files::find_cleanable_files;
  table["get_folder_size"] = files::get_folder_size;
  table["find_mtime_for_files"] = files::find_mtime_for_files;
  table["get_file_metadata_mtime_only"] = files::get_file_metadata_mtime_only;
  table["get_file_metadata"] = files::get_file_metadata;
  table["save_multiple_files"] = files::save_multiple_files;
  table["copy_files"] = files::copy_files;
  table["delete_files"] = files::delete_files;
  table["create_folder_if_missing"] = files::create_folder_if_missing;
}

}  // namespace tessary
