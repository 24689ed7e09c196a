#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts the bodies of the save commands (listing, backup, restore) into the
// table, under their command names.
void bind_save_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
