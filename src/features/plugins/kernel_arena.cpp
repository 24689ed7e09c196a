/*
 * Keeps blocks of bytes in one flat vector addressed by offsets, using a bump allocator that falls
 * back to freed blocks when room runs short. The bookkeeping (position, length, error, input and
 * output ranges) sits in the same memory, in a root record ahead of the blocks, and
 * initialise_once sets it up on first use. A handle is the offset of a block's first data byte,
 * just past its header. Bytes enter through alloc_bytes or the stores, the input, output and error
 * setters record what matters, and block, output and error copy it out. After reset, earlier
 * handles no longer name blocks.
 */
#include "features/plugins/kernel_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessary::plugins {

namespace {

constexpr uint64_t kPage = 65536;
constexpr uint64_t kInitialPages = 16;

// The root record at address 1; address 0 is never used, so 0 is null.
constexpr uint64_t kInitialised = 1;
constexpr uint64_t kPosition = 9;
constexpr uint64_t kLength = 17;
constexpr uint64_t kError = 25;
constexpr uint64_t kInputOffset = 33;
constexpr uint64_t kInputLength = 41;
constexpr uint64_t kOutputOffset = 49;
constexpr uint64_t kOutputLength = 57;
constexpr uint64_t kBlocks = 65;
constexpr uint64_t kInitialLength = kPage - 64;

// A block header: status, then the capacity and the requested size as u32.
constexpr uint64_t kHeader = 12;
constexpr uint8_t kUnused = 0;
constexpr uint8_t kActive = 1;
constexpr uint8_t kFree = 2;
// A free block is split only when at least this much would be left over; a smaller remainder stays
// inside the reused block as spare capacity.
constexpr uint64_t kSplitAtLeast = 128;

}  // namespace

KernelArena::KernelArena(uint64_t max_pages)
    : memory_(kInitialPages * kPage, 0), max_pages_(std::clamp(max_pages, kInitialPages, kMaxPages)) {}

// The root fields lie at odd addresses such as 9 and 17, so the value is copied with memcpy rather
// than read through a misaligned pointer.
uint64_t KernelArena::read64(uint64_t address) const {
  uint64_t value = 0;
  std::memcpy(&value, memory_.data() + address, 8);
  return value;
}

void KernelArena::write64(uint64_t address, uint64_t value) { std::memcpy(memory_.data() + address, &value, 8); }

uint32_t KernelArena::read32(uint64_t address) const {
  uint32_t value = 0;
  std::memcpy(&value, memory_.data() + address, 4);
  return value;
}

void KernelArena::write32(uint64_t address, uint32_t value) { std::memcpy(memory_.data() + address, &value, 4); }

void KernelArena::initialise_once() {
  if (memory_[kInitialised] != 0) return;
  memory_[kInitialised] = 1;
  set_field(kPosition, 0);
  set_field(kLength, kInitialLength);
  for (uint64_t field_address : {kError, kInputOffset, kInputLength, kOutputOffset, kOutputLength}) {
    set_field(field_address, 0);
  }
  std::memset(memory_.data() + kBlocks, 0, 144);
}

bool KernelArena::root_bounds(uint64_t address) const {
  return address >= kBlocks && address < kBlocks + field(kLength);
}

// May reallocate the vector, so no pointer into memory_ survives a call. The subtraction cannot
// wrap, because the page count starts at the lower clamp bound and never passes max_pages_.
bool KernelArena::grow(uint64_t pages) {
  const uint64_t current = memory_.size() / kPage;
  if (pages > max_pages_ - current) return false;
  try {
    memory_.resize((current + pages) * kPage, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Walks from the first header while it lies below 65 + handle (not the
// position: past it the walk steps over zero headers), as the kernel does.
std::optional<uint64_t> KernelArena::find_block(uint64_t handle) const {
  for (uint64_t header = kBlocks; header < kBlocks + handle && header + kHeader <= memory_.size();) {
    if (memory_[header] == kActive && header + kHeader == handle) return header;
    header += kHeader + read32(header + 4);
  }
  return std::nullopt;
}

// Returns a handle, or 0 for an empty request or when memory cannot grow. Fresh space is used
// first; freed blocks are searched, first fit, only once the request no longer fits before the
// length.
uint64_t KernelArena::alloc(uint64_t n) {
  initialise_once();
  if (n == 0) return 0;
  const uint64_t position = field(kPosition);
  const uint64_t need = n + kHeader;
  const uint64_t left = field(kLength) - position - 64;  // 64 taken twice, as the kernel does
  if (need >= left) {
    if (need <= position) {
      for (uint64_t header = kBlocks; header < kBlocks + position;) {
        const uint8_t status = memory_[header];
        const uint64_t size = read32(header + 4);
        if (status == kUnused || (status == kFree && size >= n)) {
          uint64_t taken = header;
          // With capacity 200 and n = 50, 150 bytes would be spare, so the front keeps 150 - 12 =
          // 138. The new header goes at header + 150 and its data ends exactly where the old block
          // did, so walks still land on the next header.
          if (status == kFree && size - n >= kSplitAtLeast) {
            // The free block keeps the front; its tail becomes the new block.
            const uint64_t kept = size - n - kHeader;
            write32(header + 4, static_cast<uint32_t>(kept));
            write32(header + 8, 0);
            taken = header + kHeader + kept;
            memory_[taken] = kFree;
            write32(taken + 4, static_cast<uint32_t>(n));
          }
          memory_[taken] = kActive;
          // Only the requested size changes here. The capacity must stay as it was, since walks
          // step by it.
          write32(taken + 8, static_cast<uint32_t>(n));
          return taken + kHeader;
        }
        header += kHeader + size;
      }
    }
    // Rounds the shortfall up to whole pages. On a fresh arena left is 65472 - 64 = 65408, so n =
    // 70000 needs 70012, is 4604 short and adds one page. An exact fit adds none.
    const uint64_t pages = (need - left + kPage - 1) / kPage;
    if (!grow(pages)) return 0;
    set_field(kLength, field(kLength) + pages * kPage);
  }
  const uint64_t header = kBlocks + position;
  if (header + need > memory_.size()) return 0;
  memory_[header] = kActive;
  write32(header + 4, static_cast<uint32_t>(n));
  write32(header + 8, static_cast<uint32_t>(n));
  set_field(kPosition, position + need);
  return header + kHeader;
}

// Freed bytes are not cleared and neighbours are not merged. A second free of the same handle does
// nothing, as find_block matches active blocks only.
void KernelArena::free(uint64_t handle) {
  initialise_once();
  if (handle == 0) return;
  auto header = find_block(handle);
  if (!header) return;
  memory_[*header] = kFree;
  if (handle == field(kInputOffset)) set_field(kInputLength, 0);
}

uint64_t KernelArena::length(uint64_t handle) {
  initialise_once();
  if (handle == 0 || !fast_bounds(handle)) return 0;
  auto header = find_block(handle);
  return header ? read32(*header + 8) : 0;
}

// Skips the walk that length does and reads the header directly: status at handle - 12, requested
// size at handle - 4. The answer has meaning only for a handle that came from alloc.
uint64_t KernelArena::length_unsafe(uint64_t handle) const {
  if (handle == 0 || !fast_bounds(handle)) return 0;
  if (memory_[handle - kHeader] != kActive) return 0;
  return read32(handle - 4);
}

uint32_t KernelArena::load_u8(uint64_t address) const {
  if (!fast_bounds(address) || address >= memory_.size()) return 0;
  return memory_[address];
}

uint64_t KernelArena::load_u64(uint64_t address) const {
  // The first test keeps address + 7 and address + 8 from wrapping; the others require the last of
  // the eight bytes to be in range too.
  if (address > UINT64_MAX - 8 || !fast_bounds(address + 7) || address + 8 > memory_.size()) return 0;
  return read64(address);
}

void KernelArena::store_u8(uint64_t address, uint32_t value) {
  if (!fast_bounds(address) || address >= memory_.size()) return;
  memory_[address] = static_cast<uint8_t>(value);
}

void KernelArena::store_u64(uint64_t address, uint64_t value) {
  if (address > UINT64_MAX - 8 || !fast_bounds(address + 7) || address + 8 > memory_.size()) return;
  write64(address, value);
}

uint64_t KernelArena::input_length() {
  initialise_once();
  return field(kInputLength);
}

uint64_t KernelArena::input_offset() {
  initialise_once();
  return field(kInputOffset);
}

uint32_t KernelArena::input_load_u8(uint64_t offset) {
  initialise_once();
  if (offset >= field(kInputLength)) return 0;
  return load_u8(field(kInputOffset) + offset);
}

uint64_t KernelArena::input_load_u64(uint64_t offset) {
  initialise_once();
  // All eight bytes must lie within the input. For 10 bytes of input, offset 2 is the last that
  // loads, and the tail beyond a full word has to be read with input_load_u8.
  if (offset > UINT64_MAX - 8 || offset + 8 > field(kInputLength)) return 0;
  return load_u64(field(kInputOffset) + offset);
}

void KernelArena::input_set(uint64_t handle, uint64_t length) {
  initialise_once();
  // A range whose first or last byte is out of bounds is ignored without a signal, and the
  // previous input stays set.
  if (!root_bounds(handle) || !root_bounds(handle + length - 1)) return;
  set_field(kInputOffset, handle);
  set_field(kInputLength, length);
}

void KernelArena::output_set(uint64_t address, uint64_t length) {
  initialise_once();
  if (!root_bounds(address) || !root_bounds(address + length - 1)) return;
  set_field(kOutputOffset, address);
  set_field(kOutputLength, length);
}

uint64_t KernelArena::output_offset() {
  initialise_once();
  return field(kOutputOffset);
}

uint64_t KernelArena::output_length() {
  initialise_once();
  return field(kOutputLength);
}

void KernelArena::error_set(uint64_t handle) {
  initialise_once();
  // Handle 0 passes, which is how a pending error is cleared.
  if (handle != 0 && !root_bounds(handle)) return;
  set_field(kError, handle);
}

uint64_t KernelArena::error_get() {
  initialise_once();
  return field(kError);
}

void KernelArena::reset() {
  initialise_once();
  const uint64_t position = field(kPosition);
  // The blocks lie below the position, so clearing that far wipes them all. kLength is kept, so
  // pages gained by growth serve later allocations.
  std::memset(memory_.data() + kBlocks, 0, position);
  set_field(kPosition, 0);
  for (uint64_t field_address : {kError, kInputOffset, kInputLength, kOutputOffset, kOutputLength}) {
    set_field(field_address, 0);
  }
}

uint64_t KernelArena::memory_bytes() {
  initialise_once();
  return field(kLength);
}

std::optional<uint64_t> KernelArena::alloc_bytes(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const uint64_t handle = alloc(bytes.size());
  // Empty input has already returned, so 0 can only mean that the allocation failed.
  if (handle == 0) return std::nullopt;
  // The data pointer is taken after alloc, which may have moved the vector.
  std::memcpy(memory_.data() + handle, bytes.data(), bytes.size());
  return handle;
}

std::optional<std::string> KernelArena::block(uint64_t handle) {
  if (handle == 0) return std::string();
  if (!fast_bounds(handle)) return std::nullopt;
  auto header = find_block(handle);
  if (!header) return std::nullopt;
  // Copies the requested size, not the capacity, so spare bytes of a reused block stay out of the
  // result.
  const uint64_t used = read32(*header + 8);
  if (handle + used > memory_.size()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(memory_.data() + handle), used);
}

std::string KernelArena::output() {
  const uint64_t offset = output_offset();
  const uint64_t size = output_length();
  // Unlike block, this reads a plain range: the output may start inside a block or span several.
  if (offset == 0 || size == 0 || offset + size > memory_.size()) return {};
  return std::string(reinterpret_cast<const char*>(memory_.data() + offset), size);
}

std::optional<std::string> KernelArena::error() {
  const uint64_t handle = error_get();
  if (handle == 0 || length(handle) == 0) return std::nullopt;
  return block(handle);
}

}  // namespace tessary::plugins
