#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "services/lock_table.h"
#include "support/rw_lock.h"

namespace tessary {

enum class JobStatus { Running, Stopping };

struct JobEntry {
  std::string id;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  JobStatus status = JobStatus::Running;
};

using JobTable = RwValue<std::map<std::string, JobEntry>>;

// Stops one plug-in run: `cancel` ends the call in progress, if any (a run
// that waits for an answer goes on waiting); `stop` ends the run whatever it does.
struct PluginCancelHandle {
  std::function<void()> cancel;
  std::function<void()> stop;
};

// The shared application state: each field has its own lock, so a task holds
// only what it needs.
struct TessaryState {
  std::shared_ptr<JobTable> job_table = std::make_shared<JobTable>();
  RwValue<std::filesystem::path> pocket_path;
  LockTable lock_table;
  struct PluginTable {
    std::mutex mutex;
    std::map<std::string, PluginCancelHandle> runs;
  } plugin_table;
};

}  // namespace tessary
