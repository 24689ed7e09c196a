#pragma once

#include <cstddef>
#include <functional>

namespace tessary {

// Calls work(0) ... work(count - 1) on up to `max_threads` threads of its own
// and waits for all of them; one thread runs them in the caller.
void run_bounded(size_t count, size_t max_threads, const std::function<void(size_t)>& work);

}  // namespace tessary
