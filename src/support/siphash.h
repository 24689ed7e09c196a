#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessary {

// SipHash-1-3: one compression round per word, three finalisation rounds.
// Feeding bytes in pieces gives the same hash as feeding them at once.
class SipHasher13 {
 public:
  explicit SipHasher13(uint64_t k0 = 0, uint64_t k1 = 0);

  void write(const void* data, size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  // Eight bytes, little-endian.
  void write_u64(uint64_t value);

  uint64_t finish() const;

 private:
  void compress(uint64_t word);

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;      // bytes not yet making a whole word, little-endian
  size_t tail_size_ = 0;
  uint64_t length_ = 0;
};

uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0);

}  // namespace tessary
