#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/required_files/archive_metadata.h"
#include "features/required_files/records.h"
#include "services/hash_cache.h"
#include "services/progress_tracker.h"
#include "support/error.h"

namespace tessary::required_files {

// Cores whose instance files name no files of their own (compared exactly).
inline constexpr std::array<std::string_view, 5> kInstanceFileExemptCores = {
    "Kestrune.NeoGeo", "Kestrune.NeoGeo_Overdrive", "Kestrune.NeoGeo_Analogizer", "Kestrune.PC Engine CD",
    "Tarnwell.Vectrex"};

// The extensions of the loose files at the card root that may stand in for a required file.
std::vector<std::string> root_file_extensions();

// A core id must name one folder in "Cores".
std::expected<void, Error> check_core_id(std::string_view core_id);

struct RequiredFilesRequest {
  std::string core_id;
  std::filesystem::path card_root;
  std::string metadata_url;  // empty: no archive is consulted
  bool include_alternates = false;
  std::shared_ptr<SharedHashCache> hash_cache;
  std::shared_ptr<ArchiveMetadataCache> metadata_cache;
  ProgressTracker::Callback progress;  // receives every event, context = the core id
  // The update path keeps the first file of each path; the required-files
  // view prefers one that carries an MD5.
  bool keep_first_of_each_path = false;
};

// The files a core's data.json and instance files need, sorted by path, one
// per path, each with its status decided against the card, the card-root
// copies and the archive metadata. A failure of the metadata or of the root
// scan is logged and the other source is still used; with both failing every
// file stays NotChecked. Takes no locks: the caller holds what it needs.
std::expected<std::vector<DataSlotFile>, Error> find_core_required_files(const RequiredFilesRequest& request);

// The files an installer can fetch: from the archive or from the card root.
std::vector<std::pair<DataSlotFile, std::string>> select_install_candidates(const std::vector<DataSlotFile>& files,
                                                                             const std::string& core_id);

}  // namespace tessary::required_files
