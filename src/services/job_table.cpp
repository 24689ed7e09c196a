/*
 * Keeps the entry of a running job in a shared table for as long as its registration object lives.
 * Registering writes the entry under the write lock, destroying the registration takes that lock
 * again to remove it, and status queries need only the read lock.
 */
#include "services/job_table.h"

#include <utility>

#include "support/log.h"

namespace tessary {

JobRegistration::JobRegistration(std::string id, std::shared_ptr<JobTable> table,
                                 std::shared_ptr<std::atomic<bool>> stop_flag)
    : id_(std::move(id)), table_(std::move(table)), stop_flag_(std::move(stop_flag)) {}

JobRegistration::~JobRegistration() {
  auto jobs = table_->write();
  auto it = jobs->find(id_);
  // A later job registered under the same id owns that entry now; taking it
  // away would stop that job although nobody asked for it.
  if (it != jobs->end() && it->second.stop_flag == stop_flag_) jobs->erase(it);
}

std::shared_ptr<JobRegistration> register_job(const std::shared_ptr<JobTable>& table, std::string id) {
  // The entry and the registration share this one flag object, so its address also tells this run
  // apart from a later one under the same id.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  {
    // The id is copied here, as key and into the entry, because it is moved from below.
    auto jobs = table->write();
    (*jobs)[id] = JobEntry{id, stop_flag, JobStatus::Running};
  }
  return std::make_shared<JobRegistration>(std::move(id), table, std::move(stop_flag));
}

JobStatus job_status(const JobTable& table, const std::string& id) {
  auto jobs = table.read();
  auto it = jobs->find(id);
  return it == jobs->end() ? JobStatus::Stopping : it->second.status;
}

const char* job_status_name(JobStatus status) { return status == JobStatus::Running ? "Running" : "Stopping"; }

nlohmann::ordered_json to_json(const JobEntry& entry) {
  nlohmann::ordered_json json;
  json["id"] = entry.id;
  json["status"] = job_status_name(entry.status);
  return json;
}

}  // namespace tessary
