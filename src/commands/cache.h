#pragma once

#include <filesystem>

#include "commands/command_context.h"

namespace tessary {

// Removes the application cache folder with everything in it (the copies
// and "hash_cache.bin" too); a missing folder is not an error.
CommandReply clear_file_cache_in(const std::filesystem::path& app_cache_dir);
CommandReply clear_file_cache(const CommandContext& ctx, const CommandArgs& args);

}  // namespace tessary
