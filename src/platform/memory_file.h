#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessary::platform {

// A block crosses between the application and the page's process as one
// sealed memory file, instead of the scheme's small pieces: nobody can
// change, grow or shrink it once it is handed over. The caller owns the
// descriptor. Used on both sides, so it needs nothing but the system.
std::expected<int, std::string> sealed_memory_file(std::span<const uint8_t> bytes);

// Up to `into.size()` bytes from the start of a memory file; how many there were.
std::expected<size_t, std::string> read_memory_file_into(int fd, std::span<uint8_t> into);

// The whole of a memory file the other side sent, as long as it is now.
std::expected<std::vector<uint8_t>, std::string> read_memory_file(int fd);

}  // namespace tessary::platform
