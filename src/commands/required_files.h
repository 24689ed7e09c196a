#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts check_root_files and find_required_files into the table.
void bind_required_files_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
