#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "support/error.h"

namespace tessary {

// Fills up to `size` bytes of `buffer` with compressed input and tells how
// many it wrote; 0 means the input has ended.
using ByteSource = std::function<std::expected<std::size_t, Error>(std::uint8_t* buffer, std::size_t size)>;

// Takes the next piece of decoded output; an error stops the decoder.
using ByteSink = std::function<std::expected<void, Error>(std::span<const std::uint8_t> bytes)>;

// Decodes a raw Deflate64 stream (zip method 9): Deflate with a 64 KiB window,
// length code 285 meaning 3 plus 16 extra bits, and distance codes 30 and 31.
// Memory stays at the window and one input buffer, whatever the output size.
// Bytes after the final block are left unread.
std::expected<void, Error> inflate64(const ByteSource& input, const ByteSink& output);

// The same over a buffer held in memory.
std::expected<std::vector<std::uint8_t>, Error> inflate64(std::span<const std::uint8_t> compressed);

}  // namespace tessary
