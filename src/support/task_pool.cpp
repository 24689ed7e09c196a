/*
 * Runs queued tasks on detached threads that start on demand and end after idling. mutex_ guards
 * the queue and the counters, and under it spawn decides whether to wake a thread, start one or
 * leave the task in line. The destructor waits until the queued tasks have run and threads_ is
 * back to 0.
 */
#include "support/task_pool.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

namespace tessary {

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout, size_t max_threads)
    : idle_timeout_(idle_timeout), max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return threads_ == 0; });
}

TaskPool& TaskPool::shared() {
  // Never destroyed: detached work may still run while the process exits.
  static auto* pool = new TaskPool();
  return *pool;
}

std::expected<void, Error> TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // A notified thread counts as idle until it really wakes, so idle_ is held against the whole
  // queue: with one idle thread and two queued tasks a further thread is needed.
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return {};
  }
  if (threads_ >= max_threads_) return {};  // waits for a thread to come free
  try {
    std::thread([this] { worker(); }).detach();
  } catch (const std::system_error& error) {
    queue_.pop_back();
    return std::unexpected(
        Error::message(fmt::format("unable to start a thread for the task: {}", Error::io(error.code()).text())));
  }
  ++threads_;
  return {};
}

void TaskPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      const bool woke = wake_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke || (stopping_ && queue_.empty())) break;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Destroys what the task captured while the mutex is still free.
    task = nullptr;
    lock.lock();
  }
  --threads_;
  drained_.notify_all();
}

}  // namespace tessary
