/*
 * Decodes a Deflate64 stream block by block, pulling compressed bytes from a source callback and
 * pushing decoded bytes to a sink callback. Bits flow from the bit reader through Huffman tables,
 * which turn them into literals or length and distance pairs, and then into a 64 KiB window that
 * serves both as history for copies and as output buffer. Reader and window keep their failures in
 * a sticky state instead of returning them, so the decoding loops have to ask for it after reading
 * or writing. Output is handed over while decoding is still under way, so the sink may already
 * hold data when an error is returned.
 */
#include "support/inflate64.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace tessary {

namespace {

// Has to be a power of two, since copy() wraps with a mask, and at least the largest distance,
// 49153 + 16383 = 65536.
constexpr std::size_t kWindowSize = 65536;
constexpr int kMaxCodeBits = 15;
constexpr std::size_t kInputBufferSize = 65536;

// Length codes 257..285; 285 is where Deflate64 differs from Deflate (258, no extra bits).
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Extra bits are added to the base at the same index: symbol 265 has index 8, base 11 and one
// extra bit, so it means 11 or 12. Symbol 285 has base 3 and 16 extra bits, giving 3 to 65538.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0..31; 30 and 31 reach back to 64 KiB.
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code length code; entries it leaves
// out at the end stay 0.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

Error corrupt(const std::string& what) { return Error::message("invalid Deflate64 data: " + what); }

// LSB-first bit reader. Past the end of the input it reads zeros and
// remembers it, so that the decoder can check once per symbol.
class BitReader {
 public:
  explicit BitReader(const ByteSource& source) : source_(source), buffer_(kInputBufferSize) {}

  // May load padding zeros past the end without failing, because a table lookup asks for more bits
  // than a short last code needs. Only drop() decides whether padding was really used.
  std::uint32_t peek(int count) {
    fill(count);
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
  }

  void drop(int count) {
    // Padding sits above the real bits. With 3 real bits left, peek(15) loads two zero bytes (19
    // available, 16 of them padding); dropping 3 is fine, dropping 4 is an overrun.
    if (count > available_ - padding_) overrun_ = true;
    bits_ >>= count;
    available_ -= count;
    padding_ = std::min(padding_, available_);
  }

  std::uint32_t take(int count) {
    if (count == 0) return 0;
    const std::uint32_t value = peek(count);
    drop(count);
    return value;
  }

  // Bytes are loaded whole, so the remainder modulo 8 is what is left of the current byte. Whole
  // bytes read ahead stay in `bits_`, which is why stored data must also go through take().
  void align_to_byte() { drop(available_ % 8); }

  // A source error counts as soon as it is met, even while looking ahead; a plain end of input
  // counts once missing bits are consumed.
  bool failed() const { return overrun_ || error_.has_value(); }
  Error error() const { return error_ ? *error_ : corrupt("the stream ends too early"); }

 private:
  void fill(int count) {
    while (available_ < count) {
      bits_ |= static_cast<std::uint64_t>(next_byte()) << available_;
      available_ += 8;
    }
  }

  std::uint8_t next_byte() {
    // `ended_` keeps the source from being called again after it has reported its end or an error.
    if (position_ == length_ && !ended_) refill();
    if (position_ == length_) {
      padding_ += 8;
      return 0;
    }
    return buffer_[position_++];
  }

  void refill() {
    position_ = 0;
    length_ = 0;
    auto got = source_(buffer_.data(), buffer_.size());
    if (!got) {
      error_ = got.error();
      ended_ = true;
      return;
    }
    length_ = std::min(*got, buffer_.size());
    // A read of zero bytes means the end of the input, so a source must not return 0 merely
    // because nothing is ready yet.
    if (length_ == 0) ended_ = true;
  }

  const ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  std::uint64_t bits_ = 0;
  int available_ = 0;
  int padding_ = 0;
  bool overrun_ = false;
  std::optional<Error> error_;
};

// A canonical Huffman code as a table indexed by the next `bits` input bits.
// Each slot holds symbol << 4 | code length; length 0 marks a code not in use.
class HuffmanTable {
 public:
  // Lengths must be at most 15, as they index `count`. An incomplete code is accepted: its unused
  // slots stay 0 and decode() reports them as -1. With no codes at all the table has two empty
  // slots, which lets a block of pure literals leave its distance code empty.
  static std::expected<HuffmanTable, Error> build(std::span<const std::uint8_t> lengths) {
    std::array<int, kMaxCodeBits + 1> count{};
    for (auto length : lengths) ++count[length];
    // Symbols of length 0 have no code and must not take up code space below.
    count[0] = 0;

    // `left` is the number of codes still free at the current length; it doubles with each added
    // bit, and below zero there are more symbols than codes.
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      left = (left << 1) - count[bits];
      if (left < 0) return std::unexpected(corrupt("over-subscribed Huffman code"));
    }

    HuffmanTable table;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits)
      if (count[bits] > 0) table.bits_ = bits;
    table.slots_.assign(std::size_t{1} << table.bits_, 0);

    std::array<std::uint32_t, kMaxCodeBits + 2> next{};
    // First code of each length. Lengths {1, 2, 2} give next[1] = 0 and next[2] = (0 + 1) << 1 =
    // 2, hence the codes 0, 10 and 11.
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) next[bits + 1] = (next[bits] + count[bits]) << 1;

    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      const int length = lengths[symbol];
      if (length == 0) continue;
      // Codes arrive with their first bit lowest in the peeked value, so they are stored reversed.
      const std::uint32_t reversed = reverse(next[length]++, length);
      const auto slot = static_cast<std::uint16_t>(symbol << 4 | length);
      // A code shorter than the index fills each slot whose low bits match it. In a two-bit table
      // the code 0 takes slots 0 and 2, while 10, reversed to 01, takes slot 1.
      for (std::uint32_t index = reversed; index < table.slots_.size(); index += 1u << length) table.slots_[index] = slot;
    }
    return table;
  }

  // The next symbol, or -1 for a code that the table does not hold.
  int decode(BitReader& in) const {
    const std::uint16_t slot = slots_[in.peek(bits_)];
    const int length = slot & 15;
    if (length == 0) return -1;
    // Just the code's own length is consumed; the other peeked bits belong to what follows.
    in.drop(length);
    return slot >> 4;
  }

 private:
  static std::uint32_t reverse(std::uint32_t code, int length) {
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i, code >>= 1) out = out << 1 | (code & 1);
    return out;
  }

  int bits_ = 1;
  std::vector<std::uint16_t> slots_;
};

// The 64 KiB history; output leaves it in pieces each time it wraps.
class Window {
 public:
  explicit Window(const ByteSink& sink) : sink_(sink), bytes_(kWindowSize) {}

  void put(std::uint8_t byte) {
    bytes_[position_++] = byte;
    ++total_;
    if (position_ == kWindowSize) flush();
  }

  bool copy(std::uint32_t distance, std::uint32_t length) {
    // Refuses a distance reaching before the first output byte. `total_` counts all output, not
    // the window position, so it stays right after a wrap.
    if (distance > total_) return false;
    // Going byte by byte matters when the ranges overlap: distance 1 with length 5 repeats the
    // last byte five times. The subtraction may wrap below zero and the mask brings it back into
    // the window; at distance 65536 it reads the very slot that put() then overwrites.
    for (std::uint32_t i = 0; i < length; ++i) put(bytes_[(position_ - distance) & (kWindowSize - 1)]);
    return true;
  }

  // Sends what was written since the last flush, then restarts at 0 if the window is full. After a
  // sink error nothing more is sent, but the positions still advance, so a long copy in progress
  // stays within bounds.
  void flush() {
    if (position_ > flushed_ && !error_) {
      auto sent = sink_(std::span<const std::uint8_t>(bytes_.data() + flushed_, position_ - flushed_));
      if (!sent) error_ = sent.error();
    }
    flushed_ = position_ == kWindowSize ? 0 : position_;
    if (position_ == kWindowSize) position_ = 0;
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  const ByteSink& sink_;
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::size_t flushed_ = 0;
  std::uint64_t total_ = 0;
  std::optional<Error> error_;
};

// Holds the state that outlives a block: bit position, history and the fixed tables. Copies may
// therefore reach back into earlier blocks.
class Decoder {
 public:
  Decoder(const ByteSource& input, const ByteSink& output) : in_(input), window_(output) {}

  std::expected<void, Error> run() {
    bool final_block = false;
    while (!final_block) {
      final_block = in_.take(1) == 1;
      const std::uint32_t type = in_.take(2);
      if (in_.failed()) return std::unexpected(in_.error());
      std::expected<void, Error> block;
      switch (type) {
        case 0: block = stored(); break;
        case 1: block = fixed(); break;
        case 2: block = dynamic(); break;
        default: return std::unexpected(corrupt("invalid block type"));
      }
      if (!block) return block;
    }
    // The window flushes itself only when full, so the last part has to be sent here. It is
    // skipped when a block fails.
    window_.flush();
    if (window_.error()) return std::unexpected(*window_.error());
    return {};
  }

 private:
  std::expected<void, Error> stored() {
    in_.align_to_byte();
    const std::uint32_t length = in_.take(16);
    const std::uint32_t complement = in_.take(16);
    if (in_.failed()) return std::unexpected(in_.error());
    if ((length ^ 0xFFFF) != complement) return std::unexpected(corrupt("stored block length does not match its complement"));
    for (std::uint32_t i = 0; i < length; ++i) {
      const auto byte = static_cast<std::uint8_t>(in_.take(8));
      if (in_.failed()) return std::unexpected(in_.error());
      window_.put(byte);
      if (window_.error()) return std::unexpected(*window_.error());
    }
    return {};
  }

  std::expected<void, Error> fixed() {
    // Built at the first fixed block and kept for later ones. Both length sets form complete
    // codes, so the build results can be dereferenced unchecked.
    if (!fixed_literals_) {
      std::array<std::uint8_t, 288> literal{};
      std::fill(literal.begin(), literal.begin() + 144, 8);
      std::fill(literal.begin() + 144, literal.begin() + 256, 9);
      std::fill(literal.begin() + 256, literal.begin() + 280, 7);
      std::fill(literal.begin() + 280, literal.end(), 8);
      std::array<std::uint8_t, 32> distance{};
      distance.fill(5);
      fixed_literals_ = *HuffmanTable::build(literal);
      fixed_distances_ = *HuffmanTable::build(distance);
    }
    return codes(*fixed_literals_, *fixed_distances_);
  }

  std::expected<void, Error> dynamic() {
    const std::uint32_t literal_count = in_.take(5) + 257;
    const std::uint32_t distance_count = in_.take(5) + 1;
    const std::uint32_t length_code_count = in_.take(4) + 4;
    if (in_.failed()) return std::unexpected(in_.error());
    // The five-bit field allows up to 288, but symbols 286 and 287 have no length assigned. All 32
    // distance codes are valid here, so that count needs no check.
    if (literal_count > 286) return std::unexpected(corrupt("too many length or literal codes"));

    std::array<std::uint8_t, 19> length_lengths{};
    for (std::uint32_t i = 0; i < length_code_count; ++i) length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in_.take(3));
    if (in_.failed()) return std::unexpected(in_.error());
    auto length_code = TRY(HuffmanTable::build(length_lengths));

    // Literal and distance lengths are read as one list, since a repeat may run across the border
    // between them.
    std::vector<std::uint8_t> lengths(literal_count + distance_count, 0);
    for (std::size_t i = 0; i < lengths.size();) {
      const int symbol = length_code.decode(in_);
      if (in_.failed()) return std::unexpected(in_.error());
      if (symbol < 0) return std::unexpected(corrupt("invalid code length code"));
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      if (symbol == 16) {
        if (i == 0) return std::unexpected(corrupt("repeated code length without a previous one"));
        value = lengths[i - 1];
        repeat = 3 + in_.take(2);
      } else if (symbol == 17) {
        // Symbol 17 repeats zero 3 to 10 times, and 18 below does so 11 to 138 times; `value`
        // stays 0 for both.
        repeat = 3 + in_.take(3);
      } else {
        repeat = 11 + in_.take(7);
      }
      if (in_.failed()) return std::unexpected(in_.error());
      if (i + repeat > lengths.size()) return std::unexpected(corrupt("code lengths run past their count"));
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(i), repeat, value);
      i += repeat;
    }
    // Without symbol 256 the block could not end. The index exists because `literal_count` is at
    // least 257.
    if (lengths[256] == 0) return std::unexpected(corrupt("no end-of-block code"));

    auto literals = TRY(HuffmanTable::build(std::span(lengths).first(literal_count)));
    auto distances = TRY(HuffmanTable::build(std::span(lengths).subspan(literal_count)));
    return codes(literals, distances);
  }

  std::expected<void, Error> codes(const HuffmanTable& literals, const HuffmanTable& distances) {
    for (;;) {
      const int symbol = literals.decode(in_);
      if (in_.failed()) return std::unexpected(in_.error());
      if (symbol < 0) return std::unexpected(corrupt("invalid literal or length code"));
      if (symbol < 256) {
        window_.put(static_cast<std::uint8_t>(symbol));
      } else if (symbol == 256) {
        return {};
      } else {
        const int index = symbol - 257;
        // The fixed code can produce symbols 286 and 287, which lie past the length tables.
        if (index >= static_cast<int>(kLengthBase.size())) return std::unexpected(corrupt("invalid length code"));
        // A failure while reading these extra bits is sticky and is caught by the check after the
        // distance symbol.
        const std::uint32_t length = kLengthBase[index] + in_.take(kLengthExtra[index]);
        const int distance_symbol = distances.decode(in_);
        if (in_.failed()) return std::unexpected(in_.error());
        if (distance_symbol < 0) return std::unexpected(corrupt("invalid distance code"));
        const std::uint32_t distance = kDistanceBase[distance_symbol] + in_.take(kDistanceExtra[distance_symbol]);
        if (in_.failed()) return std::unexpected(in_.error());
        if (!window_.copy(distance, length)) return std::unexpected(corrupt("distance too far back"));
      }
      if (window_.error()) return std::unexpected(*window_.error());
    }
  }

  BitReader in_;
  Window window_;
  std::optional<HuffmanTable> fixed_literals_;
  std::optional<HuffmanTable> fixed_distances_;
};

}  // namespace

// Both callbacks are held by reference and used only during the call. The source is read ahead in
// blocks, so bytes following the compressed stream may have been consumed from it.
std::expected<void, Error> inflate64(const ByteSource& input, const ByteSink& output) {
  Decoder decoder(input, output);
  return decoder.run();
}

std::expected<std::vector<std::uint8_t>, Error> inflate64(std::span<const std::uint8_t> compressed) {
  std::size_t offset = 0;
  const ByteSource input = [&](std::uint8_t* buffer, std::size_t size) -> std::expected<std::size_t, Error> {
    // Gives 0 once all input is handed out, which the reader takes as the end. Empty input thus
    // fails as a stream that ends too early.
    const std::size_t count = std::min(size, compressed.size() - offset);
    std::copy_n(compressed.data() + offset, count, buffer);
    offset += count;
    return count;
  };
  std::vector<std::uint8_t> out;
  const ByteSink output = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, Error> {
    // The bytes must be copied, because the span points into the window, which later output
    // overwrites.
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
  TRY(inflate64(input, output));
  return out;
}

}  // namespace tessary
