#pragma once

// Records every log line sent to the page sink while it lives.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/log.h"

namespace tessary::testing {

class LogRecorder {
 public:
  LogRecorder() {
    log::set_page_sink([this](const std::string& line, int) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogRecorder() { log::set_page_sink({}); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  // The lines that contain `part`, as "[target][LEVEL] message" without the time.
  std::vector<std::string> matching(const std::string& part) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      if (line.find(part) == std::string::npos) continue;
      const size_t target = line.find("][", line.find("][") + 2);
      found.push_back(target == std::string::npos ? line : line.substr(target + 1));
    }
    return found;
  }

  size_t count(const std::string& part) const { return matching(part).size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tessary::testing
