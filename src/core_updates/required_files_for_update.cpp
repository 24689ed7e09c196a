/*
 * Builds the list of files one core needs installed during an update. File slots named by
 * data.json and the instance files are gathered, cut to one per path and compared with the archive
 * metadata and the root files, which two pool tasks look up while this thread walks the instance
 * folder. Failures travel up as a CommandError; find_required_files_for_update logs them and
 * returns an empty list, so an empty result covers both a failure and nothing to install.
 */
#include "core_updates/required_files_for_update.h"

#include <algorithm>
#include <future>
#include <utility>

#include "core_json_files/core_json.h"
#include "core_json_files/data_json.h"
#include "core_json_files/text_file.h"
#include "platform/application.h"
#include "required_files/archive_metadata.h"
#include "required_files/check_file_status.h"
#include "required_files/core_data_slots.h"
#include "required_files/find_instance_files.h"
#include "required_files/required_files.h"
#include "root_files/root_files.h"
#include "support/card_path.h"
#include "support/log.h"
#include "support/task_pool.h"

namespace tessary::core_updates {

namespace fs = std::filesystem;

namespace {

template <class F>
auto on_pool(F work) -> std::future<decltype(work())> {
  using Result = decltype(work());
  // Shared ownership keeps the promise alive after this function returns, and lets the task be
  // copied when `work` can be: std::promise itself is move-only.
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  TaskPool::shared().spawn([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
  return future;
}

bool is_exempt(const std::string& core_id) {
  const auto& exempt = required_files::kInstanceFileExemptCores;
  return std::find(exempt.begin(), exempt.end(), core_id) != exempt.end();
}

// Unlike the required-files view, the update keeps the first file of each
// path, whether or not a later one carries an MD5.
void sort_and_keep_first_of_each_path(std::vector<DataSlotFile>& files) {
  // Stability matters: files with equal paths stay in the order they were collected, which decides
  // the one kept. Paths b, a (no MD5), a (MD5) become a (no MD5), a (MD5), b, and then a (no MD5),
  // b.
  std::stable_sort(files.begin(), files.end(),
                   [](const DataSlotFile& a, const DataSlotFile& b) { return a.path.compare(b.path) < 0; });
  const auto end = std::unique(files.begin(), files.end(),
                               [](const DataSlotFile& kept, const DataSlotFile& next) { return kept.path == next.path; });
  files.erase(end, files.end());
}

std::expected<std::vector<DataSlotFile>, CommandError> decide_required_files(const UpdateRequiredFilesRequest& request) {
  auto* required_log = log::target("tessary::required_files").get();
  // Comes before the path is built, since core_id becomes a folder name and joining an absolute
  // path would replace card_root altogether.
  if (auto refused = required_files::check_core_id(request.core_id); !refused) return std::unexpected(refused.error());
  const fs::path core_folder = request.card_root / "Cores" / request.core_id;
  auto core_file = read_core_json(core_folder);
  if (!core_file) return std::unexpected(core_file.error());
  auto summary = summarise_core_json(std::move(*core_file));
  if (!summary) return std::unexpected(CommandError(summary.error()));

  platform::Application* app = request.app;
  ProgressTracker progress(
      [app](ProgressEvent event) {
        // Without an application the tracker still counts, but no event goes out.
        if (app) (void)app->emit("progress-event::required_files_for_core", to_json(event));
      },
      request.core_id);

  // With no application to share a cache through, this call gets an empty one of its own.
  std::shared_ptr<required_files::ArchiveMetadataCache> cache =
      app ? required_files::shared_archive_metadata_cache(*app) : std::make_shared<required_files::ArchiveMetadataCache>();
  // Both tasks capture copies instead of referring to `request`, and start before the folder walk
  // so that the three overlap.
  auto metadata = on_pool([cache, url = request.metadata_url] { return required_files::cached_archive_metadata(*cache, url); });
  auto root_scan = on_pool([root = request.card_root, hashes = request.hash_cache] {
    return root_files::scan_root_files(required_files::root_file_extensions(), root, hashes);
  });
  std::vector<fs::path> instances;
  // The platform id comes from core.json and is about to be a path part. One that isn't a folder
  // name leaves `instances` empty, and the search goes on with data.json alone.
  if (required_files::is_folder_name(summary->platform_id)) {
    instances = required_files::walk_instance_files(
        request.card_root / "Assets" / summary->platform_id / request.core_id, request.include_alternate_files);
  }
  // Waiting for both here, ahead of the returns below, means a bad data.json can't leave a lookup
  // running behind a finished call.
  required_files::MetadataResult archive = metadata.get();
  auto roots = root_scan.get();

  // With 3 instance files the stage has 8 units; the steps below report 4 of them, one for
  // data.json and one per instance file.
  progress.push_stage(2 * instances.size() + 2);
  progress.set_message("core_file");

  auto data_text = read_utf8_file(core_folder / "data.json");
  if (!data_text) return std::unexpected(CommandError::io(data_text.error()));
  auto data = read_core_data(*data_text);
  if (!data) return std::unexpected(CommandError::json(data.error().message));
  const std::vector<DataSlot>& slots = data->data.data_slots;

  std::vector<DataSlotFile> files;
  for (const DataSlot& slot : slots) {
    auto named = required_files::data_slot_files(slot, summary->platform_ids, request.core_id);
    if (!named) return std::unexpected(CommandError(named.error()));
    required_files::drop_save_and_config_slots(files, std::move(*named));
  }
  progress.add_units(1);

  // An exempt core's instance files are never opened, so its list rests on data.json alone.
  if (!is_exempt(request.core_id)) {
    for (const fs::path& instance_path : instances) {
      progress.set_message("instance_file", lossy_utf8(instance_path.native()));
      auto text = read_utf8_file(instance_path);
      if (!text) return std::unexpected(CommandError::io(text.error()));
      auto instance = read_instance_data(*text);
      if (!instance) return std::unexpected(CommandError::json(instance.error().message));
      auto named = required_files::instance_slot_files(instance->instance, slots, summary->platform_ids, request.core_id);
      if (!named) return std::unexpected(CommandError(named.error()));
      required_files::drop_save_and_config_slots(files, std::move(*named));
      progress.add_units(1);
    }
  }

  sort_and_keep_first_of_each_path(files);
  progress.push_stage(files.size());

  // With neither source there is nothing to compare against, so the files go back as collected.
  // When just one failed, an empty list stands in for it and the comparison still runs.
  if (!archive && !roots) {
    required_log->error("both archive & root files error: {}, \n {}", archive.error().text(), roots.error().text());
    return files;
  }
  if (!archive) required_log->error("archive metadata error {}", archive.error().text());
  if (!roots) required_log->error("root file error {}", roots.error().text());
  auto decided = required_files::compute_file_statuses(
      std::move(files), archive ? std::move(*archive) : required_files::MetadataItems{},
      roots ? std::move(*roots) : std::vector<RootFile>{}, std::move(progress), request.card_root, request.hash_cache);
  if (!decided) return std::unexpected(CommandError(decided.error()));
  return std::move(*decided);
}

}  // namespace

SemaphorePermit SemaphorePermit::acquire(std::shared_ptr<CoreSemaphore> semaphore) {
  // Taken before the permit exists, so a permit's destructor gives back only what was acquired.
  // The semaphore must not be null.
  semaphore->acquire();
  return SemaphorePermit(std::move(semaphore));
}

SemaphorePermit::~SemaphorePermit() {
  // Moving a shared_ptr leaves it empty, and an empty one has nothing to release.
  if (semaphore_) semaphore_->release();
}

std::vector<CoreRequiredFile> find_required_files_for_update(UpdateRequiredFilesRequest request,
                                                             SemaphorePermit permit) {
  // A local ends with this function, whereas a parameter may live until the caller's full
  // expression ends. Declared first, it is released after the other locals are gone.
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
