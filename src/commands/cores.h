#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts the bodies of the core commands (updaters.json listing, core
// removal) into the table, under their command names.
void bind_core_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
