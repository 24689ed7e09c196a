#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>

#include "support/error.h"

namespace tessary {

// Runs tasks that may block (on a lock, a file, the network) without starving
// each other: an idle thread takes the next task, and a new thread is started
// whenever every thread is busy, up to a generous cap; past it tasks wait in
// line. Threads idle for a while end by themselves.
class TaskPool {
 public:
  static constexpr size_t kDefaultMaxThreads = 256;

  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                    size_t max_threads = kDefaultMaxThreads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Fails when the task needs a new thread and the system will not start
  // one; the task is then dropped without running.
  [[nodiscard]] std::expected<void, Error> spawn(std::function<void()> task);

  // Tasks run on the pool shared by the whole process.
  static TaskPool& shared();

 private:
  void worker();

  std::chrono::milliseconds idle_timeout_;
  size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tessary
