#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::plugins {

// The plug-in framework's shared memory ("the kernel"): the byte arena a
// plug-in and its host pass data through, addressed by 64-bit offsets. It
// reproduces the framework's own kernel byte for byte (root record, block
// headers, bump allocator with reuse of free blocks, growth by pages), so
// that handles have the values plug-ins built with its PDKs have seen.
class KernelArena {
 public:
  // The kernel is a wasm32 module: 65536 pages (4 GiB) at most.
  static constexpr uint64_t kMaxPages = 65536;

  // Grows to `max_pages` pages of 64 KiB at most; beyond, alloc answers 0.
  explicit KernelArena(uint64_t max_pages = kMaxPages);

  // The kernel functions a plug-in imports from "extism:host/env".
  uint64_t alloc(uint64_t n);
  void free(uint64_t handle);
  uint64_t length(uint64_t handle);
  uint64_t length_unsafe(uint64_t handle) const;
  uint32_t load_u8(uint64_t address) const;
  uint64_t load_u64(uint64_t address) const;
  void store_u8(uint64_t address, uint32_t value);
  void store_u64(uint64_t address, uint64_t value);
  uint64_t input_length();
  uint64_t input_offset();
  uint32_t input_load_u8(uint64_t offset);
  uint64_t input_load_u64(uint64_t offset);
  void input_set(uint64_t handle, uint64_t length);
  void output_set(uint64_t address, uint64_t length);
  uint64_t output_offset();
  uint64_t output_length();
  void error_set(uint64_t handle);
  uint64_t error_get();
  void reset();
  uint64_t memory_bytes();

  // Host side: a new block holding `bytes` (0 for none, or when memory runs out).
  std::optional<uint64_t> alloc_bytes(std::string_view bytes);
  // The bytes of a live block, or nothing when `handle` is not one.
  std::optional<std::string> block(uint64_t handle);
  // The current output, and the current error when one is set (a live, non-empty block).
  std::string output();
  std::optional<std::string> error();

  uint64_t physical_size() const { return memory_.size(); }

 private:
  void initialise_once();
  bool fast_bounds(uint64_t address) const { return address >= 64 && address <= memory_.size(); }
  bool root_bounds(uint64_t address) const;
  // The header of the active block whose data starts at `handle`, walked as the kernel walks.
  std::optional<uint64_t> find_block(uint64_t handle) const;
  bool grow(uint64_t pages);

  uint64_t field(uint64_t address) const { return read64(address); }
  void set_field(uint64_t address, uint64_t value) { write64(address, value); }
  uint64_t read64(uint64_t address) const;
  void write64(uint64_t address, uint64_t value);
  uint32_t read32(uint64_t address) const;
  void write32(uint64_t address, uint32_t value);

  std::vector<uint8_t> memory_;
  uint64_t max_pages_;
};

}  // namespace tessary::plugins
