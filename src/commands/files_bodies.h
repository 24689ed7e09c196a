/*
 * Declares command bodies that share one signature: a context and the page's arguments go in, a
 * reply or an error comes out. The definitions are grouped by kind of work into single files,
 * listings, metadata and batches.
 */
#pragma once

#include "commands/command_context.h"

// The bodies of the card file commands, bound by bind_file_commands.
namespace tessary::files {

CommandReply file_exists(const CommandContext& ctx, const CommandArgs& args);
CommandReply save_file(const CommandContext& ctx, const CommandArgs& args);
CommandReply read_text_file(const CommandContext& ctx, const CommandArgs& args);
CommandReply read_binary_file(const CommandContext& ctx, const CommandArgs& args);

// The first three leave out links and hidden names; find_cleanable_files looks for certain hidden
// names instead.
CommandReply walkdir_list_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply list_folders(const CommandContext& ctx, const CommandArgs& args);
CommandReply list_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply find_cleanable_files(const CommandContext& ctx, const CommandArgs& args);

CommandReply get_folder_size(const CommandContext& ctx, const CommandArgs& args);
CommandReply find_mtime_for_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply get_file_metadata_mtime_only(const CommandContext& ctx, const CommandArgs& args);
CommandReply get_file_metadata(const CommandContext& ctx, const CommandArgs& args);

// A batch is not all or nothing: copy_files and delete_files go on after a failed item and then
// reply false.
CommandReply save_multiple_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply copy_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply delete_files(const CommandContext& ctx, const CommandArgs& args);
CommandReply create_folder_if_missing(const CommandContext& ctx, const CommandArgs& args);

}  // namespace tessary::files
