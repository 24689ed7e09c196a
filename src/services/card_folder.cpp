/*
 * Accepts a folder as the card root: checks for the three entries, stores the root under the
 * state's write lock and then starts the watcher on it.
 */
#include "services/card_folder.h"

#include "services/app_context.h"
#include "services/card_watchers.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;

bool is_pocket_root(const fs::path& folder) {
  for (const char* entry : {"Analogue_Pocket.json", "Assets", "Cores"}) {
    if (!exists(folder / entry, Links::Follow)) return false;
  }
  return true;
}

std::optional<std::string> open_pocket_folder_inner(TessaryState& state, AppContext& app,
                                                    const std::string& folder) {
  log::target("tessary")->debug("Command: open_pocket_folder {}", folder);
  const fs::path root(folder);
  if (!is_pocket_root(root)) return std::nullopt;

  // Waits for the card commands that are running on the earlier root.
  auto pocket_path = state.pocket_path.write();
  *pocket_path = root;
  // Runs with the write guard still held, so two calls at once cannot leave the watcher on one
  // root and the stored path on another.
  watch_pocket_connection(app, root);
  return pocket_path->string();
}

}  // namespace tessary
