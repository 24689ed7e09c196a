#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace tessary {

class AppContext;
// The backup archive names given out in this run, so that none is given
// twice: a name freed by de-duplication must not come back for an archive
// with other content.
class BackupNames {
 public:
  // True the first time a path is claimed, false after.
  bool claim(const std::filesystem::path& archive);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> claimed_;
};

// The application's one registry; without an application (a lone command
// call), a new one.
std::shared_ptr<BackupNames> shared_backup_names(AppContext* app);

}  // namespace tessary
