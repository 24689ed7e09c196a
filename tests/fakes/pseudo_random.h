#pragma once

// Bytes that do not compress, the same for a seed on every run.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary::testing {

inline std::vector<std::uint8_t> pseudo_random(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (auto& byte : out) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

}  // namespace tessary::testing
