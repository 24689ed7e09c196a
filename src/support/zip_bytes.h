#pragma once

#include <cstdint>
#include <vector>

// Little-endian fields of zip headers, read and appended.
namespace tessary::zip::bytes {

inline std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
inline std::uint32_t get32(const std::uint8_t* at) {
  return get16(at) | static_cast<std::uint32_t>(get16(at + 2)) << 16;
}
inline std::uint64_t get64(const std::uint8_t* at) {
  return get32(at) | static_cast<std::uint64_t>(get32(at + 4)) << 32;
}

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace tessary::zip::bytes
