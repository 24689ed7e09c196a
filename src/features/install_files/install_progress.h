#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "services/progress_tracker.h"

namespace tessary {

// Bytes of a download just received.
struct ReceivedBytes {
  uint64_t count = 0;
};

// What an installation tells its progress display: a message for the page,
// or a count of bytes received.
using InstallProgress = std::variant<ProgressMessage, ReceivedBytes>;

namespace detail {
struct InstallProgressQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<InstallProgress> items;
  size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

// A sending end of an unbounded channel; copies are further senders, usable
// from any thread. A send after the receiver is gone is dropped; a
// moved-from sender sends nothing.
class InstallProgressSender {
 public:
  explicit InstallProgressSender(std::shared_ptr<detail::InstallProgressQueue> queue) : queue_(std::move(queue)) {
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
  }
  InstallProgressSender(const InstallProgressSender& other) : InstallProgressSender(other.queue_) {}
  InstallProgressSender(InstallProgressSender&& other) noexcept : queue_(std::move(other.queue_)) {}
  InstallProgressSender& operator=(const InstallProgressSender&) = delete;
  ~InstallProgressSender() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    if (--queue_->senders == 0) queue_->ready.notify_all();
  }

  // Byte counts sent while the receiver has not yet taken the count before
  // them add up to it: a download sends one per block, and waking the
  // receiver for each cost more than the block's write.
  void send(InstallProgress item) const {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    if (!queue_->receiver_alive) return;
    auto& items = queue_->items;
    const auto* bytes = std::get_if<ReceivedBytes>(&item);
    auto* waiting = items.empty() ? nullptr : std::get_if<ReceivedBytes>(&items.back());
    if (bytes && waiting) {
      waiting->count += bytes->count;
      return;
    }
    items.push_back(std::move(item));
    queue_->ready.notify_one();
  }

 private:
  std::shared_ptr<detail::InstallProgressQueue> queue_;
};

class InstallProgressReceiver {
 public:
  explicit InstallProgressReceiver(std::shared_ptr<detail::InstallProgressQueue> queue) : queue_(std::move(queue)) {}
  InstallProgressReceiver(InstallProgressReceiver&&) = default;
  InstallProgressReceiver& operator=(InstallProgressReceiver&&) = default;
  ~InstallProgressReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    queue_->items.clear();
  }

  // The next message; nothing once every sender is gone and the queue is drained.
  std::optional<InstallProgress> receive() {
    bool closed = false;
    return receive_until(std::nullopt, closed);
  }
  // The same, waiting no later than `deadline` when one is given: nothing
  // with `closed` false when it passed first.
  std::optional<InstallProgress> receive_until(std::optional<std::chrono::steady_clock::time_point> deadline,
                                               bool& closed) {
    std::unique_lock lock(queue_->mutex);
    const auto ready = [this] { return !queue_->items.empty() || queue_->senders == 0; };
    if (!deadline) {
      queue_->ready.wait(lock, ready);
    } else if (!queue_->ready.wait_until(lock, *deadline, ready)) {
      closed = false;
      return std::nullopt;
    }
    closed = queue_->items.empty();
    if (closed) return std::nullopt;
    InstallProgress item = std::move(queue_->items.front());
    queue_->items.pop_front();
    return item;
  }

 private:
  std::shared_ptr<detail::InstallProgressQueue> queue_;
};

inline std::pair<InstallProgressSender, InstallProgressReceiver> make_install_progress_channel() {
  auto queue = std::make_shared<detail::InstallProgressQueue>();
  return {InstallProgressSender(queue), InstallProgressReceiver(queue)};
}

}  // namespace tessary
