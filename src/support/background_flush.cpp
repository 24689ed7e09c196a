/*
 * Runs fdatasync on one worker thread that the first request() starts; requests made during a
 * flush merge into one more, and finish() joins the thread.
 */
#include "support/background_flush.h"

#include <unistd.h>

#include <cerrno>

namespace tessary {

void BackgroundFlush::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  } else {
    wake_.notify_one();
  }
}

void BackgroundFlush::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // On a stop the wait returns the predicate, so a request still pending is flushed before the
  // loop ends.
  while (wake_.wait(lock, stop, [this] { return requested_; })) {
    requested_ = false;
    lock.unlock();
    const int result = ::fdatasync(fd_);
    const int error = errno;
    lock.lock();
    if (result != 0 && !failure_) failure_ = error;
  }
}

std::expected<void, Error> BackgroundFlush::finish() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(Error::io(*failure_));
  return {};
}

}  // namespace tessary
