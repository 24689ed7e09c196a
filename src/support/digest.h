#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary::digest {

using Md5Bytes = std::array<uint8_t, 16>;

// Incremental MD5 over OpenSSL's EVP interface.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  // Ends the digest; the object is spent afterwards.
  Md5Bytes finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

using Sha256Bytes = std::array<uint8_t, 32>;

// Incremental SHA-256, the same way.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  Sha256Bytes finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Lower-case hex, high nibble first.
std::string to_hex(std::span<const uint8_t> bytes);

std::string md5_hex(std::string_view data);
std::string sha256_hex(std::string_view data);

// CRC-32 of ZIP and IEEE 802.3; pass the previous value to continue a run.
uint32_t crc32(std::span<const uint8_t> data, uint32_t previous = 0);
uint32_t crc32(std::string_view data, uint32_t previous = 0);

// Whole-file digests, streamed in large chunks; the file is never held whole
// in memory. A file that cannot be opened or read gives the I/O error.
std::expected<std::string, Error> md5_file_hex(const std::filesystem::path& path);
std::expected<uint32_t, Error> crc32_file(const std::filesystem::path& path);
// Both from one read.
struct Md5AndCrc32 {
  std::string md5;
  uint32_t crc32 = 0;
};
std::expected<Md5AndCrc32, Error> md5_hex_and_crc32_file(const std::filesystem::path& path);

}  // namespace tessary::digest
