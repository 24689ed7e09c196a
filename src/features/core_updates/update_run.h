#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "features/core_updates/update_records.h"
#include "services/hash_cache.h"
#include "services/tessary_state.h"
#include "support/error.h"

namespace tessary {
class AppContext;
}

namespace tessary::core_updates {

struct UpdateRunRequest {
  AppContext* app = nullptr;  // emits the events and hears the skips
  std::shared_ptr<TessaryState> state;
  std::shared_ptr<SharedHashCache> hash_cache;
  std::string window_label;  // skips are heard from this window (any, when empty)
  std::vector<std::string> update_list;
  std::vector<std::string> install_list;
  UpdateOptions options;
  std::string inventory_base_url;  // the core inventory's host, from the host settings
};

inline constexpr const char* kInventoryPath = "/analogue-pocket/api/v3/cores.json";

// Updates and installs the listed cores from the inventory, then fetches the
// required files of every core that made it onto the card, reporting each
// phase as "install_and_update_cores::update_event". The page is paused with
// "pocket-fs-pause" true while it runs and always released with false when it
// ends, also after a failure; a skip listener lives from phase three to the
// end. Per-core and per-file failures are events; the error is only for what
// stops the whole run (the inventory, a lost event channel).
std::expected<void, Error> install_and_update_cores(const UpdateRunRequest& request);

// The archive's metadata address: "download" becomes "metadata", and an
// updater script is named when the host is one.
std::string metadata_url_for(std::string archive_url);

// A list as a debug listing writes it: "[]", or one quoted id per line.
std::string debug_listing(const std::vector<std::string>& items);

}  // namespace tessary::core_updates
