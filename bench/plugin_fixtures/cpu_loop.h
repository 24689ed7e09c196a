// The CPU-heavy work of the plug-in benchmark, built both natively and as a
// plug-in: a chain of dependent 64-bit operations the compiler cannot fold.
#pragma once

#include <stdint.h>

#define CPU_LOOP_ROUNDS 300000000u

static inline uint64_t cpu_loop(uint64_t seed, uint32_t rounds) {
  uint64_t x = seed;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < rounds; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    sum += x * 0x9E3779B97F4A7C15ull + i;
  }
  return sum ^ x;
}
