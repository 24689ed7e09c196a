#pragma once

#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "support/error.h"

namespace tessary {

// Flushes a file to its disk on a thread of its own while the writer goes
// on, each time it is asked to, so that little is left for the writer's own
// final flush (on a virtual or slow disk, flushing a large file all at its
// end takes a long, uneven time). The descriptor stays the caller's; it must
// outlive this object, or finish() must have returned.
class BackgroundFlush {
 public:
  explicit BackgroundFlush(int fd) : fd_(fd) {}
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  ~BackgroundFlush() { (void)finish(); }

  // Never waits: a flush asked for while one runs comes right after it.
  void request();
  // Waits for the flushes asked for and stops. Its error, if one failed: the
  // system reports a failed write-back to one flush of a descriptor only, so
  // the writer's own last flush would not see it.
  std::expected<void, Error> finish();

 private:
  void run(std::stop_token stop);

  int fd_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool requested_ = false;
  std::optional<int> failure_;
  std::jthread thread_;
};

}  // namespace tessary
