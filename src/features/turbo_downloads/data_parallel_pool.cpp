/*
 * Spreads numbered work items over a fixed set of threads. A run puts one task per index in a
 * shared queue and wakes the workers, which take tasks in order of arrival; a latch counted down
 * after each item lets the caller go on.
 */
#include "features/turbo_downloads/data_parallel_pool.h"

#include <algorithm>
#include <latch>

namespace tessary::turbo_downloads {

DataParallelPool::DataParallelPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { worker(); });
}

DataParallelPool::~DataParallelPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void DataParallelPool::run(size_t count, const std::function<void(size_t)>& item) {
  if (count == 0) return;
  // The queued tasks hold references to this latch and to `item`, so the wait below must stay
  // before the return.
  std::latch done(static_cast<std::ptrdiff_t>(count));
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      queue_.emplace_back([&item, &done, i] {
        item(i);
        done.count_down();
      });
    }
  }
  wake_.notify_all();
  done.wait();
}

void DataParallelPool::worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue can be empty here only when stopping, so tasks queued before the destructor
      // still run before the threads end.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

DataParallelPool& DataParallelPool::shared() {
  static DataParallelPool pool(parallel_parts());
  return pool;
}

unsigned parallel_parts() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace tessary::turbo_downloads
