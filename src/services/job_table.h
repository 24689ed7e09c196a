#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "services/tessary_state.h"

namespace tessary {

// Held by a running job for its whole run; when the last reference goes, the
// job's entry leaves the table. Releasing blocks until the table's write lock
// is granted, so drop it on a thread that may block.
class JobRegistration {
 public:
  JobRegistration(std::string id, std::shared_ptr<JobTable> table, std::shared_ptr<std::atomic<bool>> stop_flag);
  ~JobRegistration();
  JobRegistration(const JobRegistration&) = delete;
  JobRegistration& operator=(const JobRegistration&) = delete;

  const std::string& id() const { return id_; }
  // Raised by stop_job; long transfers look at it between blocks.
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_flag_; }

 private:
  std::string id_;
  std::shared_ptr<JobTable> table_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
};

// Enters a Running job under `id`, replacing an entry of the same id.
std::shared_ptr<JobRegistration> register_job(const std::shared_ptr<JobTable>& table, std::string id);

// The status of the job under `id`; Stopping once it has no entry.
JobStatus job_status(const JobTable& table, const std::string& id);

// "Running" or "Stopping".
const char* job_status_name(JobStatus status);
// {"id", "status"}; the stop flag stays native.
nlohmann::ordered_json to_json(const JobEntry& entry);

}  // namespace tessary
