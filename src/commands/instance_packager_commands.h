#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts list_instance_packageable_cores and run_packager_for_core into the table.
void bind_instance_packager_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
