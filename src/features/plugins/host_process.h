#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "features/plugins/host_protocol.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace tessary::plugins {

// Kills one plug-in host process, from any thread. It holds a process
// descriptor, so it never reaches another process that took the number
// after ours ended.
class KillSwitch {
 public:
  explicit KillSwitch(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}

  // Kills the process unless it waits for its next call after one has ended
  // (its plug-in waits for the user's answer): busy, or still starting, it
  // goes. True when it killed.
  bool cancel();
  // Kills the process whatever it does and waits a moment until it is gone.
  void stop();
  bool killed() const;
  // True once the process has ended (or been reaped).
  bool exited() const;

  // A load or call begins or ends; `answered` when a call has ended.
  void set_busy(bool busy, bool answered = false);
  // The process has been reaped: there is nothing left to kill.
  void disarm();

 private:
  void kill_locked();

  mutable std::mutex mutex_;
  UniqueFd pidfd_;
  // A call has ended and the next has not begun: the one state a cancel leaves alone.
  bool waiting_ = false;
  bool killed_ = false;
};

// What the application answers a plug-in with while one of its calls runs.
struct HostCallbacks {
  std::function<std::expected<std::string, std::string>(std::string_view name, std::string_view argument)>
      host_function;
  std::function<void(int32_t level, std::string_view text)> log;
};

// The text a call ends with when its process was killed: the framework's
// text for a cancelled call.
inline constexpr const char* kCancelledText = "timeout";

// One plug-in host: our own executable started in its plug-in host mode,
// with a socket to it. It dies with the thread that started it (and so with
// the application), and is killed and reaped when this object goes.
class PluginProcess {
 public:
  static std::expected<std::unique_ptr<PluginProcess>, Error> spawn(const std::filesystem::path& executable);
  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  const std::shared_ptr<KillSwitch>& kill_switch() const { return switch_; }
  pid_t pid() const { return pid_; }

  // Builds the plug-in in the host; the error is the runtime's text.
  std::expected<void, Error> load(const protocol::LoadRequest& request, const HostCallbacks& callbacks);
  // Calls an export: its output, or the call's error text.
  std::expected<std::string, Error> call(std::string_view name, std::string_view input,
                                         const HostCallbacks& callbacks);

 private:
  PluginProcess(pid_t pid, UniqueFd socket, std::shared_ptr<KillSwitch> kill_switch)
      : pid_(pid), socket_(std::move(socket)), switch_(std::move(kill_switch)) {}

  // The answer to the request just sent, serving host calls and log lines until it comes.
  std::expected<protocol::Frame, Error> answer(const HostCallbacks& callbacks);
  Error ended();

  pid_t pid_;
  UniqueFd socket_;
  std::shared_ptr<KillSwitch> switch_;
  bool reaped_ = false;
};

}  // namespace tessary::plugins
