#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Put the bodies of the platform commands (data, images, archiving) and of
// the palette conversions into the table, under their command names.
void bind_platform_commands(std::map<std::string, CommandBody>& table);
void bind_palette_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
