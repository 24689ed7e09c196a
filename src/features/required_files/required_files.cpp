/*
 * Works out which files a core needs on the card, and which of them can be fetched.
 * find_core_required_files reads core.json, starts the archive lookup and the root scan on the
 * pool, and walks the instance folder meanwhile. The slots of data.json and of the instance files
 * then yield one list, which is sorted, reduced and handed with both sources to
 * compute_file_statuses. An unreadable JSON file ends the lookup with an error, while a failed
 * source is only logged. select_install_candidates filters the finished list by status.
 */
#include "features/required_files/required_files.h"

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "features/core_json_files/core_json.h"
#include "features/core_json_files/data_json.h"
#include "features/required_files/check_file_status.h"
#include "features/required_files/core_data_slots.h"
#include "features/required_files/find_instance_files.h"
#include "features/required_files/log.h"
#include "features/root_files/root_files.h"
#include "support/card_path.h"
#include "support/read_file.h"
#include "support/task_pool.h"

namespace tessary::required_files {

namespace fs = std::filesystem;

namespace {

// Runs `work` on the shared pool; the future holds its result.
template <class F>
auto on_pool(F work) -> std::future<decltype(work())> {
  using Result = decltype(work());
  // The local pointer goes when this function returns, which leaves the task as the last owner;
  // that is what lets a discarded task break the promise.
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  // A task that cannot start drops its promise: the future then reports a broken promise.
  (void)TaskPool::shared().spawn([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
  return future;
}

bool is_exempt(const std::string& core_id) {
  return std::find(kInstanceFileExemptCores.begin(), kInstanceFileExemptCores.end(), core_id) !=
         kInstanceFileExemptCores.end();
}

std::vector<fs::path> instance_files(const RequiredFilesRequest& request, const CoreSummary& summary) {
  // The platform id comes from core.json and becomes part of a path, so it must be a single folder
  // name. A refused id costs only the instance files: the slots of data.json are still looked up.
  if (!is_folder_name(summary.platform_id)) {
    logger()->warn("Not looking for instance files of {}: its platform id {} would leave the card", request.core_id,
                   quoted_text(summary.platform_id));
    return {};
  }
  const fs::path folder = request.card_root / "Assets" / summary.platform_id / request.core_id;
  return walk_instance_files(folder, request.include_alternates);
}

using RootScan = std::expected<std::vector<RootFile>, Error>;

}  // namespace

std::vector<std::string> root_file_extensions() { return {"rom", "bin", "key"}; }

std::expected<void, Error> check_core_id(std::string_view core_id) {
  if (is_folder_name(core_id)) return {};
  return std::unexpected(
      Error::message(fmt::format("Refusing the core id {}: it must name one folder in Cores", quoted_text(core_id))));
}

std::expected<std::vector<DataSlotFile>, Error> find_core_required_files(const RequiredFilesRequest& request) {
  // This has to come before any path is built, because the id is appended to the card root as it
  // stands.
  TRY(check_core_id(request.core_id));
  const fs::path core_folder = request.card_root / "Cores" / request.core_id;
  auto core_file = TRY(read_core_json(core_folder));
  auto summary = TRY(summarise_core_json(std::move(core_file)));

  ProgressTracker progress(request.progress, request.core_id);

  // The archive and the root scan go on beside the walk; they are awaited before the decision.
  auto metadata = on_pool([cache = request.metadata_cache, url = request.metadata_url] {
    // Without a cache the result is an empty list and not an error, so the lookup goes on as with
    // an archive that offers nothing. Both tasks capture copies and so do not depend on the
    // caller's request.
    return cache ? cached_archive_metadata(*cache, url) : MetadataResult(MetadataItems{});
  });
  auto root_scan = on_pool([root = request.card_root, cache = request.hash_cache] {
    return root_files::scan_root_files(root_file_extensions(), root, cache);
  });
  const std::vector<fs::path> instances = instance_files(request, summary);
  MetadataResult archive = metadata.get();
  RootScan roots = root_scan.get();

  progress.push_stage(2 * instances.size() + 2);
  progress.set_message("core_file");

  auto data_text = TRY(read_utf8_file(core_folder / "data.json"));
  auto data = read_core_data(data_text);
  if (!data) return std::unexpected(Error::message(data.error().message));
  // The instance files are resolved against these slots too, so data.json must be read first and
  // `data` must outlive both loops.
  const std::vector<DataSlot>& slots = data->data.data_slots;

  std::vector<DataSlotFile> files;
  for (const DataSlot& slot : slots) {
    auto named = TRY(data_slot_files(slot, summary.platform_ids, request.core_id));
    drop_save_and_config_slots(files, std::move(named));
  }
  progress.add_units(1);

  // For an exempt core the instance files have been listed but are not opened, so only data.json
  // names its files.
  if (!is_exempt(request.core_id)) {
    for (const fs::path& instance_path : instances) {
      progress.set_message("instance_file", lossy_utf8(instance_path.native()));
      auto text = TRY(read_utf8_file(instance_path));
      auto instance = read_instance_data(text);
      // One instance file that cannot be read or parsed ends the whole lookup, since a list
      // without its files would look complete.
      if (!instance) return std::unexpected(Error::message(instance.error().message));
      auto named = TRY(instance_slot_files(instance->instance, slots, summary.platform_ids, request.core_id));
      drop_save_and_config_slots(files, std::move(named));
      progress.add_units(1);
    }
  }

  if (request.keep_first_of_each_path) {
    sort_and_keep_first_of_each_path(files);
  } else {
    sort_and_dedup_required_files(files);
  }
  // The stage is sized after the list was reduced, so repeated paths are not counted.
  progress.push_stage(files.size());

  if (!archive && !roots) {
    logger()->error("both archive & root files error: {}, \n {}", archive.error().text(), roots.error().text());
    return files;
  }
  if (!archive) logger()->error("archive metadata error {}", archive.error().text());
  if (!roots) logger()->error("root file error {}", roots.error().text());
  // A failed source goes in as an empty list, so from here on it looks the same as a source that
  // offers nothing.
  auto decided = TRY(compute_file_statuses(std::move(files), archive ? std::move(*archive) : MetadataItems{},
                                           roots ? std::move(*roots) : std::vector<RootFile>{}, std::move(progress),
                                           request.card_root, request.hash_cache));
  return decided;
}

std::vector<std::pair<DataSlotFile, std::string>> select_install_candidates(const std::vector<DataSlotFile>& files,
                                                                             const std::string& core_id) {
  std::vector<std::pair<DataSlotFile, std::string>> selected;
  for (const DataSlotFile& file : files) {
    // Files with another status are left out, NotChecked among them: after both sources failed,
    // the selection is empty. The order of `files` is kept.
    const auto& status = file.status;
    if (status.is<file_status::NeedsUpdateFromArchive>() || status.is<file_status::MissingButOnArchive>() ||
        status.is<file_status::FoundAtRoot>()) {
      selected.emplace_back(file, core_id);
    }
  }
  return selected;
}

}  // namespace tessary::required_files
