#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The fixed numbers of zip records and their little-endian fields, read and appended.
namespace tessary::zip::bytes {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// Record sizes without their variable parts.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kTimestampExtraId = 0x5455;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// General purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 1 << 0;
inline constexpr std::uint16_t kFlagMethodOptions = 0x0006;  // bits whose meaning each method gives
inline constexpr std::uint16_t kFlagUtf8 = 1 << 11;

// The host in the high byte of "version made by"; its attributes are then
// Unix modes in the high half of the external attributes.
inline constexpr std::uint16_t kHostUnix = 3;
inline constexpr std::uint16_t kHostOsX = 19;
inline constexpr std::uint16_t kMadeByUnix = kHostUnix << 8 | 30;
inline constexpr std::uint16_t kVersionDeflate = 20;
inline constexpr std::uint16_t kVersionZip64 = 45;
inline constexpr std::uint32_t kDosDirectory = 0x10;  // external attributes

// A field at its largest stands for a value kept in the zip64 extra or record.
inline constexpr std::uint16_t kMax16 = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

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
