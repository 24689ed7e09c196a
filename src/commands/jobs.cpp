/*
 * Shows the page the jobs in the shared job table and passes on a request to stop one.
 */
#include "commands/jobs.h"

#include <vector>

#include "services/job_table.h"
#include "support/log.h"

namespace tessary {

CommandReply get_active_jobs(const CommandContext& ctx, const CommandArgs&) {
  log::target("tessary")->trace("Command: get_active_jobs");
  std::vector<JobEntry> entries;
  {
    // The entries are copied inside this block so that the lock is released before the JSON is
    // built.
    auto jobs = ctx.state->job_table->read();
    for (const auto& [id, entry] : *jobs) entries.push_back(entry);
  }
  auto reply = nlohmann::ordered_json::array();
  for (const JobEntry& entry : entries) reply.push_back(to_json(entry));
  return reply;
}

CommandReply stop_job(const CommandContext& ctx, const CommandArgs& args) {
  log::target("tessary")->debug("Command: stop_job");
  const std::string id = args.string("jobId");
  auto jobs = ctx.state->job_table->write();
  auto it = jobs->find(id);
  if (it == jobs->end()) return std::unexpected(CommandError::text("Stopping missing task"));
  // The status is what get_active_jobs shows, the flag is the signal to the job. The entry stays
  // in the table, and the reply does not wait for the job to end.
  it->second.status = JobStatus::Stopping;
  it->second.stop_flag->store(true);
  return nullptr;
}

}  // namespace tessary
