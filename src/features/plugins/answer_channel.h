#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "features/plugins/plugin_records.h"

namespace tessary::plugins {

// The user's answers to one run, in arrival order. Pushing never blocks;
// once closed, pop() gives nothing and later pushes are dropped.
class AnswerChannel {
 public:
  bool push(HostMessage message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(message));
    }
    changed_.notify_one();
    return true;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // Waits, without a time limit, for the next answer; nothing once closed.
  std::optional<HostMessage> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (closed_) return std::nullopt;
    HostMessage next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<HostMessage> queue_;
  bool closed_ = false;
};

}  // namespace tessary::plugins
