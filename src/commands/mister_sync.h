#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "commands/command_context.h"
#include "features/save_sync_session/sync_session.h"

namespace tessary {

// The body of begin_mister_sync_session; `started` is shown every session it
// begins, so that a caller can wait for the session's end.
CommandBody begin_mister_sync_session_command(
    save_sync_session::SessionSettings settings = {},
    std::function<void(std::shared_ptr<save_sync_session::SyncSession>)> started = {});

// Puts the MiSTer synchronisation command into the table.
void bind_mister_sync_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
