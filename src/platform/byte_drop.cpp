#include "platform/byte_drop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::expected<int, std::string> sealed_memory_file(std::span<const uint8_t> bytes) {
  const int fd = ::memfd_create("tessary-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(std::string("no memory file: ") + std::strerror(errno));
  const auto failed = [fd](const char* what) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(what) + std::strerror(error));
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed("the memory file could not be written: ");
    written += static_cast<size_t>(n);
  }
  // The receiver sees exactly these bytes: nobody can change, grow or shrink them after.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return failed("the memory file could not be sealed: ");
  }
  return fd;
}

bool take_posted_bytes(nlohmann::json& message, ByteDrop& drop) {
  if (!message.is_object() || !message.contains("bytesToken")) return true;
  const auto& token = message["bytesToken"];
  if (!token.is_string()) return false;
  auto block = drop.take(token.get<std::string>());
  if (!block) return false;
  auto args = message.find("args");
  return args == message.end() || restore_byte_ranges(*args, *block);
}

}  // namespace tessary::platform
