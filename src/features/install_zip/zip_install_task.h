#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/install_zip/payloads.h"
#include "platform/event_bus.h"
#include "platform/native_events.h"
#include "services/tessary_state.h"
#include "support/host_settings.h"
#include "support/json_record.h"

namespace tessary {
class AppContext;
}

namespace tessary::install_zip {

// The page that may hold an open question is gone when its window closes or
// its page begins loading anew.
using platform::kPageLoadEvent;
using platform::kWindowClosedEvent;

inline constexpr const char* kInstallCoreEvent = "install-core";

// The payload of "install-core".
struct InstallInfo {
  std::string core_name;
  std::string zip_url;
  std::optional<std::string> github_token;
};
TESSARY_RECORD(InstallInfo, core_name, zip_url, github_token)

struct ZipInstallSettings {
  // The code-hosting hosts: the only ones a request's token is sent to (over https).
  std::vector<std::string> code_hosting_hosts = HostSettings{}.token_hosts();
  std::string ca_file;  // certificates trusted instead of the system's; empty: the system's
  std::chrono::milliseconds start_delay{200};
  std::filesystem::path temp_parent = std::filesystem::temp_directory_path();
  uint64_t max_zip_bytes = uint64_t{1} << 30;
};

// The long-lived task that installs zips dropped on the main window or named
// by "install-core", one request at a time, in arrival order.
class ZipInstallTask {
 public:
  static std::shared_ptr<ZipInstallTask> start(AppContext& app, std::shared_ptr<TessaryState> state,
                                               ZipInstallSettings settings = {});
  // Ends the wait for an answer and a download under way, then the thread.
  ~ZipInstallTask();
  ZipInstallTask(const ZipInstallTask&) = delete;
  ZipInstallTask& operator=(const ZipInstallTask&) = delete;

  // Returns once the task hears drops and "install-core".
  void wait_until_listening();

  class Queue;
  class DownloadStop;

 private:
  ZipInstallTask(AppContext& app, std::shared_ptr<TessaryState> state, ZipInstallSettings settings);
  void run();
  void listen();
  bool sleep_unless_stopped(std::chrono::milliseconds delay);

  AppContext& app_;
  std::shared_ptr<TessaryState> state_;
  const ZipInstallSettings settings_;
  std::shared_ptr<ZipInstallPage> page_;  // shared with the listeners that decline for a gone page
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<DownloadStop> download_stop_;  // raised by the task's end and by the page's Cancel
  std::atomic<bool> stopping_ = false;
  std::vector<platform::EventId> listeners_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;

  std::thread thread_;
};

// Starts the task for the rest of the run, with the application's settings;
// the caller keeps it while the context lives.
std::shared_ptr<ZipInstallTask> start_zip_install_task(AppContext& app, std::shared_ptr<TessaryState> state);

}  // namespace tessary::install_zip
