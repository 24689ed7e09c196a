#pragma once

#include "platform/path_scope.h"
#include "platform/paths.h"

namespace tessary::platform {

class Application;

// The scope the fs service starts with: the application's configuration,
// data, local data, cache and log folders, each itself and everything below
// it; denied inside them: the webview's own folder (its data and cache) and
// the hosts settings file.
void add_application_folders(PathScope& scope, const PathService& paths);

// Registers the fs commands; the application's PathScope must be managed first.
void register_fs_service(Application& app);

}  // namespace tessary::platform
