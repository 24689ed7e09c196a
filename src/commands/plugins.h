#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary::plugins {

// Puts the bodies of the plug-in commands (install and list, run, kill,
// uninstall) into the table, under their command names.
void bind_plugin_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary::plugins
