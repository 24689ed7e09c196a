/*
 * Checks the Deflate64 decoder against streams from three places: blocks packed by hand, zlib
 * output and one fixed byte table. For the hand-made ones, encode() drives BitWriter and returns
 * both the stream and the bytes it must decode to, so each case lists only its blocks. zlib covers
 * the codes that both formats share, and the table covers dynamic blocks, which encode() does not
 * write. The remaining tests use the source and sink form of inflate64 for input in small pieces
 * and for errors raised on either side, or feed it damaged and random bytes.
 */
#include "support/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fakes/pseudo_random.h"

namespace tessary {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tessary::testing::pseudo_random;

// Writes a Deflate64 stream bit by bit, as the format packs it.
class BitWriter {
 public:
  // Sends the low `count` bits of `value`, lowest first: bits(6, 3) puts 0, 1, 1. Header fields,
  // extra bits and stored bytes go out this way.
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, int length) {
    // Runs the opposite way to bits(), because a decoder walks a Huffman code from its first bit:
    // code(6, 3) puts 1, 1, 0.
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
  }
  // Pads with zero bits up to the next byte boundary, and adds nothing if the stream already ends
  // on one, since put() wraps used_ back to 0 after the eighth bit.
  void align() {
    while (used_ != 0) put(0);
  }
  const Bytes& bytes() const { return out_; }

 private:
  void put(std::uint32_t bit) {
    // A byte is opened only when a bit needs it, so back() is valid below and a stream ending on a
    // byte boundary carries no spare zero byte.
    if (used_ == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(bit << used_);
    used_ = (used_ + 1) % 8;
  }
  Bytes out_;
  // Bits already filled in the last byte, 0 to 7; 0 means that the next bit opens a new byte.
  int used_ = 0;
};

struct Literal {
  std::uint8_t byte;
};
struct Match {
  // At least 3 and at most 65538; fixed_match() has no code for a shorter length.
  std::uint32_t length;
  // Counted back from the end of the output so far, 1 to 65536. It may be smaller than the length,
  // and then the copy repeats its own output.
  std::uint32_t distance;
};
using Symbol = std::variant<Literal, Match>;

// Holds at most 65535 bytes, since the length field written for it has 16 bits.
struct StoredBlock {
  Bytes bytes;
};
struct FixedBlock {
  std::vector<Symbol> symbols;
};
using Block = std::variant<StoredBlock, FixedBlock>;

// Takes the whole literal and length alphabet, not just bytes: 256 ends a block and 257 to 285 are
// length codes. The ranges differ in code width, so 'a' (97) becomes 0x91 in 8 bits, 256 becomes 0
// in 7 bits and 285 becomes 0xC5 in 8 bits.
void fixed_literal(BitWriter& out, int symbol) {
  if (symbol < 144) out.code(0x30 + symbol, 8);
  else if (symbol < 256) out.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) out.code(symbol - 256, 7);
  else out.code(0xC0 + symbol - 280, 8);
}

// Length code and distance code for a match, in the Deflate64 tables.
void fixed_match(BitWriter& out, const Match& match) {
  // Smallest length of each code from 257 to 284; the table below gives the extra bits that reach
  // the lengths up to the next entry. The two must stay in step.
  static const std::uint32_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
  static const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  // Code 285 carries length - 3 in 16 bits here, so 65538 is stored as 65535, the largest value
  // that fits. A length of exactly 258 takes the other branch: code 284 with base 227 and extra
  // bits 31.
  if (match.length > 258) {
    fixed_literal(out, 285);
    out.bits(match.length - 3, 16);
  } else {
    // Searches down from the longest base for the first one that is not above the length. Length
    // 20 stops at base 19, code 269, with 1 in its two extra bits.
    int index = 27;
    while (kLengthBase[index] > match.length) --index;
    fixed_literal(out, 257 + index);
    out.bits(match.length - kLengthBase[index], kLengthExtra[index]);
  }
  // Walks the distance codes in order, `base` being the first distance of the current one.
  // Distance 40000 stops at code 30, which starts at 32769 and has 14 extra bits holding 7231.
  std::uint32_t base = 1;
  for (int code = 0; code < 32; ++code) {
    const int extra = code < 4 ? 0 : code / 2 - 1;
    const std::uint32_t next = base + (1u << extra);
    if (match.distance < next) {
      out.code(code, 5);
      out.bits(match.distance - base, extra);
      return;
    }
    base = next;
  }
  // FAIL() returns from the function without a value, so fixed_match() has to stay void.
  FAIL() << "distance out of range";
}

// The stream of `blocks`, and what it must decode to.
std::pair<Bytes, Bytes> encode(const std::vector<Block>& blocks) {
  BitWriter out;
  Bytes expected;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // The final-block bit is set on the last block only. An empty list would give an empty stream
    // with no final block.
    out.bits(i + 1 == blocks.size() ? 1 : 0, 1);
    if (const auto* stored = std::get_if<StoredBlock>(&blocks[i])) {
      out.bits(0, 2);
      // Stored data starts on a byte boundary, so the padding must come after the three header
      // bits and before the length.
      out.align();
      const auto length = static_cast<std::uint32_t>(stored->bytes.size());
      out.bits(length, 16);
      // The ones' complement of the length lets a decoder check the field: length 5 is followed by
      // 0xFFFA.
      out.bits(length ^ 0xFFFF, 16);
      for (auto byte : stored->bytes) out.bits(byte, 8);
      expected.insert(expected.end(), stored->bytes.begin(), stored->bytes.end());
      continue;
    }
    out.bits(1, 2);
    for (const auto& symbol : std::get<FixedBlock>(blocks[i]).symbols) {
      if (const auto* literal = std::get_if<Literal>(&symbol)) {
        fixed_literal(out, literal->byte);
        expected.push_back(literal->byte);
      } else {
        // The expected bytes are appended one at a time, because a match may read bytes that it
        // has just produced. After "ab", a match of length 258 and distance 2 gives "abab" and so
        // on.
        const auto& match = std::get<Match>(symbol);
        fixed_match(out, match);
        // A distance before the start has no expected output; such streams must fail.
        for (std::uint32_t k = 0; k < match.length; ++k)
          expected.push_back(match.distance <= expected.size() ? expected[expected.size() - match.distance] : 0);
      }
    }
    // End-of-block symbol; without it a decoder would read the next block header as more symbols.
    fixed_literal(out, 256);
  }
  return {out.bytes(), expected};
}

struct StreamCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<Block> blocks;
};

class Inflate64Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Inflate64Streams, DecodesToTheExpectedBytes) {
  const auto [stream, expected] = encode(GetParam().blocks);
  auto decoded = inflate64(stream);
  // Must stop the test on failure, as the next line dereferences the result.
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, expected);
}

// Several cases put stored blocks first to build up the history that a later match reaches into,
// so they also check that history survives a block change. One stored block cannot hold 65536
// bytes, hence 65535 + 100 for the largest distance. Distance 49153 is the first one of code 31,
// with all its extra bits zero.
INSTANTIATE_TEST_SUITE_P(
    HandMade, Inflate64Streams,
    ::testing::Values(
        StreamCase{"stored", {StoredBlock{{'h', 'e', 'l', 'l', 'o'}}}},
        StreamCase{"empty_stored", {StoredBlock{{}}}},
        StreamCase{"fixed_short_codes", {FixedBlock{{Literal{'a'}, Literal{'b'}, Match{258, 2}, Match{3, 1}}}}},
        // Code 285 with its 16 extra bits, reaching back across 40000 bytes (code 30).
        StreamCase{"long_length_far_distance",
                   {StoredBlock{pseudo_random(40000, 1)}, FixedBlock{{Match{1000, 40000}, Literal{'Z'}, Match{65538, 1}}}}},
        // Code 31 at its largest distance, 65536, and a copy longer than its distance.
        StreamCase{"largest_distance",
                   {StoredBlock{pseudo_random(65535, 2)}, StoredBlock{pseudo_random(100, 3)},
                    FixedBlock{{Match{65538, 65536}, Match{4000, 60000}}}}},
        StreamCase{"distance_code_31_lower_half", {StoredBlock{pseudo_random(50000, 4)}, FixedBlock{{Match{300, 49153}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Negative window bits make zlib write raw deflate data without its header and checksum. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes raw_deflate(const Bytes& input, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
  // deflateBound() gives enough room for the whole output, so the single Z_FINISH call below can
  // reach Z_STREAM_END. It needs the initialised stream, as the bound depends on its settings.
  Bytes out(deflateBound(&stream, input.size()));
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Words in a random order: matches stay far below 258 bytes, the one length
// whose code Deflate64 reads differently.
Bytes prose(std::size_t words) {
  static const char* kWords[] = {"save", "card", "core", "backup", "zip", "entry", "folder", "file", "the", "of",
                                 "and", "palette", "firmware", "platform", "screenshot", "news", "plug-in", "job"};
  Bytes out;
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < words; ++i) {
    // Unsigned overflow wraps, so the sequence is the same on each run. The word is picked from
    // the upper bits, since the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245 + 12345;
    const std::string word = kWords[(seed >> 16) % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back((seed >> 8) % 11 == 0 ? '\n' : ' ');
  }
  return out;
}

// Deflate64 agrees with deflate apart from length code 285 and distance codes 30 and 31. zlib's 32
// KiB window rules out the two distances, and prose() avoids the length. The settings add fixed
// codes, literals without matches and, at level 0, stored blocks; the text is over 180000 bytes,
// so those need more than one block.
TEST(Inflate64, DecodesDeflateStreamsWithoutTheChangedCodes) {
  const Bytes input = prose(60000);
  const std::pair<int, int> settings[] = {{1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                                          {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},      {0, Z_DEFAULT_STRATEGY}};
  for (auto [level, strategy] : settings) {
    auto decoded = inflate64(raw_deflate(input, level, strategy));
    ASSERT_TRUE(decoded) << "level " << level << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, input) << "level " << level << " strategy " << strategy;
  }
}

// Made by another encoder's Deflate64: 300 random letters, 40000 zero bytes and
// the same letters again, so dynamic blocks with a distance code past 32 KiB.
const Bytes kFarLetters = {
    0xe5, 0xde, 0xcb, 0x95, 0x80, 0x20, 0x10, 0x44, 0xd1, 0x49, 0x55, 0x04, 0xf9, 0x8b, 0x02, 0x36, 0x42, 0xf4,
    0x63, 0x0a, 0xb3, 0x9c, 0xf3, 0xee, 0xa2, 0x97, 0xd5, 0xa7, 0x32, 0xa8, 0x3b, 0xaf, 0xea, 0xd2, 0x16, 0x8a,
    0xe9, 0x2a, 0x8e, 0xd4, 0x57, 0x17, 0x6f, 0xb2, 0xbb, 0x8e, 0xa9, 0xae, 0x36, 0xb6, 0xb0, 0xef, 0x12, 0xca,
    0x11, 0x8c, 0x31, 0x2a, 0xac, 0x99, 0x4e, 0x63, 0xde, 0xd8, 0x96, 0xdd, 0xda, 0x7b, 0xc8, 0x7b, 0x1c, 0xcf,
    0x5e, 0x67, 0xd0, 0x8f, 0xdd, 0x73, 0x8c, 0xd1, 0xbf, 0xc1, 0xf4, 0xa2, 0x46, 0x14, 0x7d, 0xdc, 0xc1, 0xbb,
    0x77, 0xeb, 0xcb, 0x4b, 0x51, 0x7b, 0x2f, 0x3a, 0xeb, 0xe8, 0x9e, 0x59, 0xc7, 0xca, 0xfa, 0x8b, 0x6d, 0xd5,
    0x37, 0x2b, 0xbd, 0xf5, 0x73, 0xb8, 0xcb, 0x47, 0xdf, 0xd6, 0x88, 0xe7, 0x78, 0x45, 0xd4, 0xfd, 0x96, 0x9a,
    0x94, 0x5b, 0x3a, 0xc9, 0xec, 0xaf, 0x96, 0x9e, 0x94, 0x29, 0x21, 0xda, 0x39, 0xcb, 0x1e, 0x2e, 0x95, 0x7c,
    0x56, 0x75, 0x6b, 0x77, 0x72, 0x61, 0xed, 0xce, 0x24, 0xb9, 0x2f, 0xb7, 0x92, 0x3d, 0xb3, 0x32, 0x39, 0xd5,
    0x5d, 0x7d, 0xaf, 0xed, 0x7d, 0xc6, 0xed, 0x31, 0x55, 0x5a, 0x93, 0x68, 0x87, 0x7b, 0xaa, 0xac, 0xf2, 0xe8,
    0xa7, 0x44, 0x3d, 0x45, 0xf7, 0x60, 0xa3, 0xa9, 0x5f, 0x44, 0xe9, 0xad, 0xa6, 0xe0, 0xc7, 0xec, 0xc5, 0x1d,
    0x2e, 0x1a, 0x65, 0xdd, 0x12, 0x7d, 0x97, 0x34, 0xd2, 0x8c, 0x35, 0x1e, 0xae, 0xaa, 0xfc, 0xdd, 0xaf, 0x70,
    0x94, 0xe0, 0x7c, 0x4f, 0xb7, 0xfc, 0xe0, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1,
    0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xe1, 0xfd,
    0x07, 0xf8, 0xad, 0x75, 0x7f, 0xd8, 0x5a, 0xf7, 0x0b};

// Rebuilds the plain text of kFarLetters, 40600 bytes, so the generator must not change without
// the table. The first step gives x = 1103527590, whose upper part 16838 leaves 16 modulo 26, the
// letter 'q'. The second run of letters lies 40300 bytes after the first.
Bytes far_letters_content() {
  Bytes letters;
  std::uint32_t x = 1;
  for (int i = 0; i < 300; ++i) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    letters.push_back(static_cast<std::uint8_t>('a' + (x >> 16) % 26));
  }
  Bytes out = letters;
  out.resize(out.size() + 40000, 0);
  out.insert(out.end(), letters.begin(), letters.end());
  return out;
}

TEST(Inflate64, DecodesAnotherEncodersDynamicBlocks) {
  auto decoded = inflate64(kFarLetters);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, far_letters_content());
}

// With one byte per read, codes and extra bits that span bytes have to be carried over between
// calls to the source.
TEST(Inflate64, SameOutputWhenInputComesOneByteAtATime) {
  std::size_t offset = 0;
  const ByteSource trickle = [&](std::uint8_t* buffer, std::size_t) -> std::expected<std::size_t, Error> {
    // A count of 0 tells the decoder that the input has ended.
    if (offset == kFarLetters.size()) return 0;
    buffer[0] = kFarLetters[offset++];
    return 1;
  };
  Bytes out;
  std::size_t largest_piece = 0;
  const ByteSink sink = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, Error> {
    // Remembers the biggest span handed over, to check below that output comes in pieces of at
    // most 64 KiB and not as one block of any size.
    largest_piece = std::max(largest_piece, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
  ASSERT_TRUE(inflate64(trickle, sink));
  EXPECT_EQ(out, far_letters_content());
  EXPECT_LE(largest_piece, 65536u);
}

// The header bytes read from the low bit up: 0x07 is a final block of type 3, and 0x01 a final
// stored block whose length 5 is followed by 0 and not 0xFFFA.
TEST(Inflate64, BrokenStreamsGiveErrors) {
  const auto [good, expected] = encode({StoredBlock{pseudo_random(1000, 5)}, FixedBlock{{Match{2000, 1000}, Literal{'x'}}}});
  struct Case {
    const char* name;
    Bytes stream;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"reserved block type", {0x07}},
      {"stored length without its complement", {0x01, 0x05, 0x00, 0x00, 0x00}},
      {"distance before the start", encode({FixedBlock{{Literal{'a'}, Match{10, 2}}}}).first},
      {"dynamic block with a bad code length code", {0x05, 0xe0, 0xff, 0xff, 0xff, 0xff}},
  };
  // The stored header takes 5 bytes, so the cuts fall after the block type, between length and
  // complement, inside the stored data, and just before the end-of-block code. In the last cut
  // every output byte is already there, yet the stream must still be refused.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{500}, good.size() - 1})
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  for (const auto& c : cases) {
    auto decoded = inflate64(c.stream);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_TRUE(decoded.error().text().starts_with("invalid Deflate64 data: ")) << c.name << ": " << decoded.error().text();
  }
}

// Noise may happen to form a valid stream, so the result is ignored; the test passes if the calls
// return at all.
TEST(Inflate64, GarbageNeverCrashes) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const Bytes noise = pseudo_random(64 + seed * 7, seed);
    (void)inflate64(noise);
  }
}

// The output is 131176 bytes, more than two pieces of 64 KiB, so a decoder that carried on after
// the refusal would call the sink again and raise `calls` above 1.
TEST(Inflate64, StopsWithTheSinksError) {
  const auto [stream, expected] = encode({StoredBlock{pseudo_random(100, 6)}, FixedBlock{{Match{65538, 50}, Match{65538, 50}}}});
  int calls = 0;
  const ByteSink refuse = [&](std::span<const std::uint8_t>) -> std::expected<void, Error> {
    ++calls;
    return std::unexpected(Error::message("disk full"));
  };
  std::size_t offset = 0;
  const ByteSource input = [&](std::uint8_t* buffer, std::size_t size) -> std::expected<std::size_t, Error> {
    // Once everything is handed out the count is 0, which marks the end of input.
    const std::size_t count = std::min(size, stream.size() - offset);
    std::copy_n(stream.data() + offset, count, buffer);
    offset += count;
    return count;
  };
  auto decoded = inflate64(input, refuse);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "disk full");
  EXPECT_EQ(calls, 1);
}

// The source's own error has to come back with its text unchanged, without the prefix that damaged
// data gets.
TEST(Inflate64, PassesOnTheSourcesError) {
  const ByteSource failing = [](std::uint8_t*, std::size_t) -> std::expected<std::size_t, Error> {
    return std::unexpected(Error::io(5));
  };
  const ByteSink ignore = [](std::span<const std::uint8_t>) -> std::expected<void, Error> { return {}; };
  auto decoded = inflate64(failing, ignore);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), Error::io(5).text());
}

}  // namespace
}  // namespace tessary
