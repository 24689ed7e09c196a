#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace tessary {

enum class QueuePush { Queued, Full, Closed };

// A queue of limited room between threads. Closing it ends the pushes; what
// is queued is still taken unless it is discarded.
template <class T>
class BoundedQueue {
 public:
  using Push = QueuePush;

  explicit BoundedQueue(size_t room) : room_(room) {}

  // Never waits: for callers that must not block, such as event listeners.
  Push try_push(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return Push::Closed;
    if (items_.size() >= room_) return Push::Full;
    items_.push_back(std::move(value));
    changed_.notify_all();
    return Push::Queued;
  }

  // Waits for room; false when the queue is closed.
  bool push(T value) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || items_.size() < room_; });
    if (closed_) return false;
    items_.push_back(std::move(value));
    changed_.notify_all();
    return true;
  }

  // Waits for an item; none once the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return value;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Closes and drops what is queued: the taker stops at once.
  void close_and_discard() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    changed_.notify_all();
  }

 private:
  const size_t room_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace tessary
