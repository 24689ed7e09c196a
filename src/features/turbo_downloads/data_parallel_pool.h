#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary::turbo_downloads {

// A fixed set of threads for work split into parallel items, such as the
// ranges of one download. Several callers share its threads.
class DataParallelPool {
 public:
  explicit DataParallelPool(unsigned threads);
  ~DataParallelPool();
  DataParallelPool(const DataParallelPool&) = delete;
  DataParallelPool& operator=(const DataParallelPool&) = delete;

  // Runs item(0) ... item(count - 1) on the pool and returns when all have
  // ended. Must not be called from one of the pool's own threads.
  void run(size_t count, const std::function<void(size_t)>& item);

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // The process-wide pool of parallel_parts() threads.
  static DataParallelPool& shared();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The smaller of the processor count and 8.
unsigned parallel_parts();

}  // namespace tessary::turbo_downloads
