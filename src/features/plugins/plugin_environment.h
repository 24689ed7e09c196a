#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "features/plugins/host_launcher.h"

namespace tessary::plugins {

// What the plug-in commands take from the application around them; the
// application registers it at start-up, tests register their own.
struct PluginEnvironment {
  // Starts our own executable in its plug-in host mode for every run.
  std::shared_ptr<HostLauncher> launcher;
  // Opens an http or https address in the user's browser, as one argument, never through a shell.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  // Certificates the installer trusts instead of the system's; empty: the system's.
  std::string ca_file;
};

}  // namespace tessary::plugins
