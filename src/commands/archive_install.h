#pragma once

#include "commands/command_context.h"
#include "commands/command_context.h"

namespace tessary {

// install_archive_files {files, archiveUrl, turbo, jobId?}: installs the
// files one after another as a stoppable job, reporting the bytes received
// as "progress-event::<job id>"; answers true once the job is over.
CommandReply install_archive_files(const CommandContext& ctx, const CommandArgs& args);

// The body with the reader of its "files" records, so that a bad record is
// refused with the reader's message before the body runs.
BoundCommand install_archive_files_command();

}  // namespace tessary
