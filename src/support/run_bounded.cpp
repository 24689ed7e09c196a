/*
 * Spreads the indexes over worker threads, each drawing the next one from a shared counter until
 * count is reached.
 */
#include "support/run_bounded.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tessary {

void run_bounded(size_t count, size_t max_threads, const std::function<void(size_t)>& work) {
  const size_t threads = std::min(count, std::max<size_t>(1, max_threads));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  // Declared after next, so the joins in its destructor finish before the counter goes.
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

}  // namespace tessary
