/*
 * Decides which required files one core still has to fetch during an update run, and bounds how
 * many such checks run together. The caller takes a permit before it queues a check, the check
 * owns that permit until it returns, and the permit's destructor gives it back. A search error
 * stops here: it is logged and turned into an empty list, so the caller sees no difference between
 * a failed check and a core that needs nothing.
 */
#include "features/core_updates/required_files_for_update.h"

#include <utility>

#include "features/required_files/archive_metadata.h"
#include "features/required_files/required_files.h"
#include "services/app_context.h"
#include "support/log.h"

namespace tessary::core_updates {

namespace {

// The same search as the required-files view, but the update keeps the first
// file of each path, whether or not a later one carries an MD5.
std::expected<std::vector<DataSlotFile>, Error> decide_required_files(const UpdateRequiredFilesRequest& request) {
  AppContext* app = request.app;
  required_files::RequiredFilesRequest search;
  search.core_id = request.core_id;
  search.card_root = request.card_root;
  search.metadata_url = request.metadata_url;
  search.include_alternates = request.include_alternate_files;
  search.hash_cache = request.hash_cache;
  // With no app there is nowhere to find the shared cache, so the search gets a fresh one of its
  // own.
  search.metadata_cache =
      app ? required_files::shared_archive_metadata_cache(*app) : std::make_shared<required_files::ArchiveMetadataCache>();
  search.progress = [app](ProgressEvent event) {
    if (app) (void)app->emit("progress-event::required_files_for_core", to_json(event));
  };
  search.keep_first_of_each_path = true;
  return required_files::find_core_required_files(search);
}

}  // namespace

SemaphorePermit SemaphorePermit::acquire(std::shared_ptr<CoreSemaphore> semaphore) {
  semaphore->acquire();
  return SemaphorePermit(std::move(semaphore));
}

SemaphorePermit::~SemaphorePermit() {
  // Moving a permit out leaves this pointer null, so one acquire is matched by one release however
  // often the permit changes hands.
  if (semaphore_) semaphore_->release();
}

std::vector<CoreRequiredFile> find_required_files_for_update(UpdateRequiredFilesRequest request,
                                                             SemaphorePermit permit) {
  // As a local, the permit is released on the error return as well.
  const SemaphorePermit held = std::move(permit);
  auto decided = decide_required_files(request);
  if (!decided) {
    log::target("tessary::commands::update")->error("{}", decided.error().text());
    return {};
  }
  std::vector<CoreRequiredFile> wanted;
  for (auto& [file, core_id] : required_files::select_install_candidates(*decided, request.core_id)) {
    wanted.push_back(CoreRequiredFile{std::move(core_id), std::move(file)});
  }
  return wanted;
}

}  // namespace tessary::core_updates
