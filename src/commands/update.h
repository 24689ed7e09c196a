#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"
#include "commands/command_context.h"

namespace tessary {

// install_and_update_cores {updateList, installList, options}: updates and
// installs cores from the inventory and fetches their required files;
// answers null, or the error that stopped the run.
CommandReply install_and_update_cores(const CommandContext& ctx, const CommandArgs& args);

// The body with the reader of its "options" record, so that bad options are
// refused with the reader's message before anything is sent.
BoundCommand install_and_update_cores_command();

void bind_update_commands(std::map<std::string, BoundCommand>& table);

}  // namespace tessary
