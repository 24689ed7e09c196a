#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "features/plugins/host_process.h"
#include "support/error.h"

namespace tessary::plugins {

// Starts plug-in hosts. Starting our executable costs more than the rest of
// a run's start-up (it loads every library the application links), so one
// host is kept waiting once plug-ins are in use, and a run takes it.
// Every host is started on the launcher's own thread: a host dies with the
// thread that started it, so all of them end with the launcher.
class HostLauncher {
 public:
  explicit HostLauncher(std::filesystem::path executable);
  ~HostLauncher();
  HostLauncher(const HostLauncher&) = delete;
  HostLauncher& operator=(const HostLauncher&) = delete;

  // A host ready for its module: the waiting one when there is one, else a
  // new one. Either way another is then started to wait for the next run.
  std::expected<std::unique_ptr<PluginProcess>, Error> launch();
  // Starts a waiting host if there is none, so that the next run starts quickly.
  void prepare();

 private:
  using Started = std::expected<std::unique_ptr<PluginProcess>, Error>;
  void serve();

  const std::filesystem::path executable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::promise<Started>> requests_;
  std::unique_ptr<PluginProcess> spare_;
  bool want_spare_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessary::plugins
