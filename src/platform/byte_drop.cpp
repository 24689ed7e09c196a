/*
 * Holds byte blocks in a map under random tokens and, when a message names one, puts its bytes
 * back into that message's arguments. Storing and claiming lock the same mutex, so they may run on
 * different threads.
 */
#include "platform/byte_drop.h"

#include "platform/json_bytes.h"
#include "support/random_name.h"

namespace tessary::platform {

namespace {
constexpr auto kUnclaimedLifetime = std::chrono::minutes(1);
}

std::string ByteDrop::put(std::vector<uint8_t> bytes) {
  std::string token = random_alphanumeric(32);
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // There is no timer: blocks older than a minute go when the next one is stored.
  std::erase_if(entries_, [now](const auto& entry) { return now - entry.second.stored > kUnclaimedLifetime; });
  entries_[token] = Entry{std::move(bytes), now};
  return token;
}

std::optional<std::vector<uint8_t>> ByteDrop::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  auto bytes = std::move(it->second.bytes);
  entries_.erase(it);
  return bytes;
}

bool take_posted_bytes(nlohmann::json& message, ByteDrop& drop) {
  // A message without a token has nothing to restore, which counts as success.
  if (!message.is_object() || !message.contains("bytesToken")) return true;
  const auto& token = message["bytesToken"];
  if (!token.is_string()) return false;
  auto block = drop.take(token.get<std::string>());
  if (!block) return false;
  auto args = message.find("args");
  return args == message.end() || restore_byte_ranges(*args, std::move(*block));
}

}  // namespace tessary::platform
