/*
 * Looks up assets by binary search over a sorted span and unpacks their Brotli bodies on request.
 * The table does not own its entries, so the array behind the span must outlive it.
 */
#include "platform/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tessary::platform {

namespace {

constexpr size_t kBlock = 4096;

std::optional<std::vector<uint8_t>> decompress(std::span<const unsigned char> body) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(body.size());
  uint8_t block[kBlock];
  size_t offset = 0;
  for (;;) {
    size_t available_in = std::min(kBlock, body.size() - offset);
    const uint8_t* next_in = body.data() + offset;
    const size_t given = available_in;
    size_t available_out = kBlock;
    uint8_t* next_out = block;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_in by what it consumed; the rest is offered again in the next
    // round, with an empty output block.
    offset += given - available_in;
    out.insert(out.end(), block, next_out);
    // Bytes left over after the end of the stream make the whole body invalid.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return offset == body.size() ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // A truncated or empty body ends here; without this check the loop would keep feeding the
    // decoder nothing.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == body.size()) return std::nullopt;
  }
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  // lower_bound gives the first path not less than the key, so a search for "/b" among "/a" and
  // "/c" lands on "/c" and must be rejected.
  return it == entries_.end() || it->path != path ? nullptr : &*it;
}

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  return decompress(entry->body);
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

}  // namespace tessary::platform
