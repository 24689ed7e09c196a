#pragma once

// Fixture plug-ins built at build time, and a host process that runs them
// with host functions that record what the plug-in asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"
#include "features/plugins/host_process.h"

namespace tessary::plugins::testing {

// How long a test waits for a run or call to end before it counts as hung: the
// host, JavaScriptCore and a sanitizer on a busy machine can take many seconds.
inline constexpr std::chrono::minutes kHangGuard{2};

// The build folder, where the test program sits beside the fixtures and the executable.
inline const std::filesystem::path& build_folder() {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return folder;
}

inline std::filesystem::path fixture_path(const std::string& name) {
  return build_folder() / TESSARY_PLUGIN_FIXTURES / (name + ".wasm");
}

inline std::string fixture_module(const std::string& name) {
  const std::string bytes = tessary::testing::read_file(fixture_path(name));
  EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
  return bytes;
}

inline const std::filesystem::path& host_executable() {
  static const std::filesystem::path path(build_folder() / TESSARY_EXECUTABLE);
  return path;
}

// What the plug-in's host functions and log calls received, in order.
struct HostRecord {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // name, argument
  std::vector<std::string> logs;
  std::string refuse;  // a host function whose argument starts with this fails

  HostCallbacks callbacks() {
    HostCallbacks out;
    out.host_function = [this](std::string_view name, std::string_view argument)
        -> std::expected<std::string, std::string> {
      std::lock_guard lock(mutex);
      calls.emplace_back(name, argument);
      if (!refuse.empty() && argument.starts_with(refuse)) return std::unexpected("refused " + std::string(argument));
      return std::string();
    };
    out.log = [this](int32_t, std::string_view text) {
      std::lock_guard lock(mutex);
      logs.emplace_back(text);
    };
    return out;
  }
};

inline protocol::LoadRequest load_request(const std::string& fixture, protocol::Manifest manifest = {},
                                          std::vector<wasi::Preopen> folders = {}) {
  if (manifest.host_functions.empty()) manifest.host_functions = {"open_url", "print_msg"};
  return protocol::LoadRequest{std::move(manifest), std::move(folders), fixture_module(fixture)};
}

}  // namespace tessary::plugins::testing
