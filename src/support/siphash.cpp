/*
 * Computes a keyed 64-bit hash over a stream of bytes. write packs the bytes into 8-byte words and
 * compress mixes each full word into the four state words. finish works on a copy of the state, so
 * more bytes may be written afterwards.
 */
#include "support/siphash.h"

#include <bit>

namespace tessary {

namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(uint64_t word) {
  State state{v0_, v1_, v2_, v3_};
  state.v3 ^= word;
  state.round();
  state.v0 ^= word;
  v0_ = state.v0;
  v1_ = state.v1;
  v2_ = state.v2;
  v3_ = state.v3;
}

void SipHasher13::write(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  for (size_t i = 0; i < size; ++i) {
    // The first byte lands in the lowest bits: 01 then 02 give 0x0201.
    tail_ |= static_cast<uint64_t>(bytes[i]) << (8 * tail_size_);
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
}

void SipHasher13::write_u64(uint64_t value) {
  unsigned char bytes[8];
  // Shifts instead of a memory copy keep the hash the same on hosts of either byte order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write(bytes, sizeof bytes);
}

uint64_t SipHasher13::finish() const {
  State state{v0_, v1_, v2_, v3_};
  // At most 7 bytes wait in tail_, which leaves the top byte free for the length modulo 256: the
  // bytes 61 62 63 alone give 0x0300000000636261.
  const uint64_t last = (length_ << 56) | tail_;
  state.v3 ^= last;
  state.round();
  state.v0 ^= last;
  state.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

uint64_t siphash13(std::string_view bytes, uint64_t k0, uint64_t k1) {
  SipHasher13 hasher(k0, k1);
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace tessary
