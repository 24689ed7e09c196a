#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts the bodies of the firmware commands (release list, release notes,
// download) into the table, under their command names.
void bind_firmware_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
