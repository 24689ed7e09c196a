#pragma once

#include "commands/command_context.h"

namespace tessary {

// get_active_jobs: the running jobs as {"id", "status"}.
CommandReply get_active_jobs(const CommandContext& ctx, const CommandArgs& args);
// stop_job {jobId}: asks a running job to stop.
CommandReply stop_job(const CommandContext& ctx, const CommandArgs& args);

}  // namespace tessary
