#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessary::platform {

// Blocks of bytes waiting to cross between the page and us, each under a
// random token and taken exactly once: the page fetches a reply's bytes from
// the application scheme, or posts a message's bytes there before sending it.
// A block nobody takes within a minute is dropped (the page went away).
class ByteDrop {
 public:
  using Clock = std::chrono::steady_clock;

  std::string put(std::vector<uint8_t> bytes);
  std::optional<std::vector<uint8_t>> take(const std::string& token);

  // The path under the application scheme where blocks are posted and fetched.
  static constexpr const char* kPath = "/__bytes__/";

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    Clock::time_point stored;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Puts the block a page posted before its message (named by "bytesToken")
// back into the message's arguments as binary nodes. False when the token is
// unknown or a placeholder points outside the block.
bool take_posted_bytes(nlohmann::json& message, ByteDrop& drop);

}  // namespace tessary::platform
