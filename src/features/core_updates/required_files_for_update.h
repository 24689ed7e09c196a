#pragma once

#include <filesystem>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "features/required_files/records.h"
#include "services/hash_cache.h"

namespace tessary {
class AppContext;
}

namespace tessary::core_updates {

// One required file the run must fetch, with the core that needs it.
struct CoreRequiredFile {
  std::string core_id;
  DataSlotFile file;
};

using CoreSemaphore = std::counting_semaphore<>;

// One permit of a semaphore, given back when the permit is dropped.
class SemaphorePermit {
 public:
  // Waits for a permit.
  static SemaphorePermit acquire(std::shared_ptr<CoreSemaphore> semaphore);
  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&&) = delete;
  ~SemaphorePermit();

 private:
  explicit SemaphorePermit(std::shared_ptr<CoreSemaphore> semaphore) : semaphore_(std::move(semaphore)) {}
  std::shared_ptr<CoreSemaphore> semaphore_;
};

struct UpdateRequiredFilesRequest {
  AppContext* app = nullptr;  // emits "progress-event::required_files_for_core"; none in some tests
  std::string core_id;
  std::filesystem::path card_root;
  std::string metadata_url;
  bool include_alternate_files = false;
  std::shared_ptr<SharedHashCache> hash_cache;
};

// The required files of one core that the update run can fetch, from the
// archive or from the card root, sorted by path with one file per path (the
// first one listed). Decided as find_required_files decides them. Never
// fails towards the run: a failure is logged and gives no files. The permit
// is held until the task ends.
std::vector<CoreRequiredFile> find_required_files_for_update(UpdateRequiredFilesRequest request,
                                                             SemaphorePermit permit);

}  // namespace tessary::core_updates
