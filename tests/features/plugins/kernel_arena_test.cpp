#include "features/plugins/kernel_arena.h"

#include <gtest/gtest.h>

namespace tessary::plugins {
namespace {

// The handle values the framework's own kernel gives for the same steps.
TEST(KernelArena, HandsOutTheFrameworksHandles) {
  KernelArena arena;
  arena.reset();
  EXPECT_EQ(arena.alloc(5), 77u);
  EXPECT_EQ(arena.alloc(3), 94u);

  // A call with an 8-byte input, then the reference fixture's message and output.
  arena.reset();
  const uint64_t input = *arena.alloc_bytes("Benjamin");
  arena.input_set(input, 8);
  EXPECT_EQ(input, 77u);
  const uint64_t message = arena.alloc(24);
  EXPECT_EQ(message, 97u);
  arena.free(message);
  EXPECT_EQ(arena.alloc(28), 133u);
  EXPECT_EQ(arena.input_length(), 8u);
  EXPECT_EQ(arena.input_load_u64(0), 0x6e696d616a6e6542u);  // "Benjamin", little-endian
}

TEST(KernelArena, LengthIsExactForLiveBlockStartsOnly) {
  KernelArena arena;
  const uint64_t block = arena.alloc(10);
  const uint64_t other = arena.alloc(3);
  EXPECT_EQ(arena.length(block), 10u);
  EXPECT_EQ(arena.length_unsafe(block), 10u);
  EXPECT_EQ(arena.length(block + 1), 0u);
  EXPECT_EQ(arena.length(0), 0u);
  EXPECT_EQ(arena.length(1u << 30), 0u);
  arena.free(block);
  EXPECT_EQ(arena.length(block), 0u);
  EXPECT_EQ(arena.length_unsafe(block), 0u);
  arena.free(block);  // twice, and a garbage value: nothing happens
  arena.free(12345);
  EXPECT_EQ(arena.length(other), 3u);
  EXPECT_EQ(arena.block(block + 1), std::nullopt);
  EXPECT_EQ(arena.block(0), std::string());
}

TEST(KernelArena, ReusesAndSplitsAFreeBlockOnlyWhenOutOfRoom) {
  KernelArena arena;
  const uint64_t big = arena.alloc(60000);
  arena.free(big);
  // Room is left at the end for this one: it is bumped, not put in the free block.
  EXPECT_EQ(arena.alloc(100), big + 60000 + 12);
  // Out of room: the free block keeps its front and gives up its tail.
  const uint64_t tail = arena.alloc(10000);
  EXPECT_EQ(tail, big + (60000 - 10000 - 12) + 12);
  EXPECT_EQ(arena.length(tail), 10000u);
  EXPECT_EQ(arena.memory_bytes(), 65472u);
}

TEST(KernelArena, GrowsByWholePagesAndKeepsItsSizeAcrossReset) {
  KernelArena arena;
  EXPECT_EQ(arena.alloc(100000), 77u);
  EXPECT_EQ(arena.memory_bytes(), 65472u + 65536u);
  EXPECT_EQ(arena.physical_size(), 17u * 65536u);
  arena.reset();
  EXPECT_EQ(arena.memory_bytes(), 65472u + 65536u);
  EXPECT_EQ(arena.alloc(1), 77u);
  EXPECT_EQ(arena.load_u8(77), 0u);  // reset left zeros behind
}

TEST(KernelArena, IgnoresOutputsAndErrorsOutsideTheBlocks) {
  KernelArena arena;
  arena.reset();
  arena.output_set(0, 0);  // what the Rust PDK sends for an empty output
  EXPECT_EQ(arena.output(), "");
  const uint64_t block = *arena.alloc_bytes("{\"ok\":1}");
  arena.output_set(block + 1, 4);  // a pointer into a block, as the C PDK sends
  EXPECT_EQ(arena.output(), "\"ok\"");
  arena.output_set(block, 1u << 20);  // runs past the blocks: ignored
  EXPECT_EQ(arena.output(), "\"ok\"");

  arena.error_set(3);  // below the blocks: ignored
  EXPECT_EQ(arena.error_get(), 0u);
  arena.error_set(block + 1);  // not a block start: set, but no error to read
  EXPECT_EQ(arena.error(), std::nullopt);
  arena.error_set(block);
  EXPECT_EQ(arena.error(), "{\"ok\":1}");
  arena.error_set(0);
  EXPECT_EQ(arena.error(), std::nullopt);

  EXPECT_EQ(arena.input_load_u8(0), 0u);
  EXPECT_EQ(arena.load_u8(10), 0u);
  arena.store_u64(arena.physical_size() - 4, 1);  // would run past the end: ignored
}

TEST(KernelArena, HandsOutNothingBeyondItsLimit) {
  KernelArena arena(32);  // 2 MiB
  const uint64_t first = arena.alloc(600 * 1024);
  EXPECT_NE(first, 0u);
  // Another would grow the memory past 32 pages.
  EXPECT_EQ(arena.alloc(600 * 1024), 0u);
  EXPECT_EQ(arena.physical_size(), uint64_t{25} << 16);
  // Smaller blocks still fit in what is left.
  EXPECT_NE(arena.alloc(1024), 0u);
  EXPECT_EQ(arena.length(first), 600u * 1024);
}

}  // namespace
}  // namespace tessary::plugins
