#pragma once

#include <chrono>
#include <memory>

#include "services/hash_cache.h"

namespace tessary::testing {

// A hash cache whose clock runs ahead, so that the files a test has just
// written count as settled and their digests are kept (a real cache keeps no
// digest of a file changed within the last two seconds).
inline std::shared_ptr<SharedHashCache> settled_hash_cache() {
  return std::make_shared<SharedHashCache>(
      HashCache([] { return std::chrono::system_clock::now() + std::chrono::seconds(10); }));
}

}  // namespace tessary::testing
