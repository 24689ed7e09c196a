/*
 * Reads zip archives from a file or from memory. Opening finds the end record, turns the central
 * directory into a list of ZipEntry and keeps the bytes behind a shared Source. Reading an entry
 * goes through ZipReader::stream, which locates the compressed bytes by the local header, picks a
 * decoder for the method and checks length and CRC-32 on the way to the caller's sink. extract_all
 * settles the names and link targets first, then opens folders level by level through descriptors,
 * so that no link below the destination is followed.
 */
#include "support/zip_reader.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "support/fd_io.h"
#include "support/inflate64.h"
#include "support/unique_fd.h"
#include "support/zip_bytes.h"
#include "support/zip_writer.h"

namespace tessary::zip {

namespace {

using namespace bytes;

// The comment length is a 16-bit field, which bounds how far before the end of the file the end
// record can begin.
constexpr std::size_t kMaxCommentSize = kMax16;
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kMaxLinkTarget = 4095;

// The record constants and the Method enum state the same numbers separately; since raw method
// fields are cast straight to Method, the two must agree.
static_assert(kMethodStored == static_cast<std::uint16_t>(Method::Stored));
static_assert(kMethodDeflate == static_cast<std::uint16_t>(Method::Deflate));

Error invalid(const std::string& detail) { return Error::message("invalid zip archive: " + detail); }

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::array<std::uint16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Judges by the pattern of lead and continuation bytes. 0xC3 shifted right by 5 is 6, so one
// continuation byte must follow; 0x82 fits no lead pattern, gets length 0 and ends the check.
// Plain ASCII and empty text pass.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Bytes below 0x80 are kept, the others go through the table and are written as two or three UTF-8
// bytes. 0x81 maps to 0x00FC and becomes C3 BC; 0xB0 maps to 0x2591 and becomes E2 96 91. The
// table holds no point above 0xFFFF, so four bytes are not needed.
std::string from_code_page_437(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const std::uint16_t point = kCodePage437[c - 0x80];
    if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | point >> 6));
    } else {
      out.push_back(static_cast<char>(0xE0 | point >> 12));
      out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
  return out;
}

// Splits at slashes and backslashes alike and keeps empty parts, so "a//b/" gives "a", "", "b", ""
// and an empty name gives one empty part. The views point into name, which must outlive them.
std::vector<std::string_view> split_name(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character, so that the end of the name closes the last part as a
  // separator would.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    parts.push_back(name.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// The separator depends on out being non-empty, so leading empty parts would vanish; the callers
// here drop empty parts beforehand.
std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

// The number comes from the archive and may match no enumerator; such a value falls out of the
// switch and gives false.
bool is_supported(std::uint16_t method) {
  switch (static_cast<Method>(method)) {
    case Method::Stored:
    case Method::Deflate:
    case Method::Deflate64:
    case Method::BZip2:
    case Method::Lzma:
    case Method::Zstandard:
    case Method::Xz:
    case Method::Ppmd:
      return true;
  }
  return false;
}

// Closes now, so that a failing close is seen.
std::expected<void, Error> close_checked(UniqueFd& fd) {
  if (fd.close() != 0) return std::unexpected(Error::io(errno));
  return {};
}

Error through_link(std::string_view name) {
  return Error::message(fmt::format("Refusing zip entry {}: a symbolic link is in its way", name));
}

}  // namespace

// The archive's bytes, either in memory or behind a descriptor; a negative descriptor marks the
// memory kind. Reads change no state in it, so the readers and data ranges that refer to it do not
// disturb each other.
class ZipReader::Source {
 public:
  // size_ is taken from the member, not from the parameter, which has been moved from by then.
  // This works because bytes_ is declared before size_ and so is initialised first.
  explicit Source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  Source(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::uint64_t size() const { return size_; }

  // Memory sources hand out their bytes directly.
  const std::uint8_t* data() const { return fd_.get() < 0 ? bytes_.data() : nullptr; }

  // Exactly out.size() bytes at `offset`.
  std::expected<void, Error> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Compared by subtraction, since offset plus length could wrap around for offsets read from
    // the archive. With size_ 100, offset 90 and 20 bytes wanted, 20 is more than the 10 left and
    // the read is refused.
    if (offset > size_ || out.size() > size_ - offset) return std::unexpected(invalid("the file ends too early"));
    if (fd_.get() < 0) {
      std::copy_n(bytes_.data() + offset, out.size(), out.data());
      return {};
    }
    while (!out.empty()) {
      // pread takes its own offset and leaves the descriptor's position alone. It may deliver less
      // than asked, hence the loop that shrinks out and moves offset on.
      const ssize_t got = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(Error::io(errno));
      // The range was inside the size taken at opening, so an early end means that the file has
      // become shorter since.
      if (got == 0) return std::unexpected(invalid("the file ends too early"));
      out = out.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  UniqueFd fd_{-1};
  std::uint64_t size_;
};

namespace {

using Source = ZipReader::Source;

// Where the central directory lies and how many entries it announces. The fields are filled by
// position in locate_directory, so their order matters there.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  bool zip64 = false;
};

// Searches the tail of the file for the end record, then lets a zip64 end record replace its
// values when a locator stands directly before it. The result is known to lie inside the file,
// which read_directory needs before it allocates that many bytes.
std::expected<Directory, Error> locate_directory(const Source& source) {
  const std::uint64_t size = source.size();
  if (size < kEndRecordSize) return std::unexpected(invalid("could not find the end of the central directory"));
  // At most 22 + 65535 = 65557 bytes: the fixed record and the longest comment.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
  const std::uint64_t tail_start = size - tail_size;
  std::vector<std::uint8_t> tail(tail_size);
  TRY(source.read_at(tail_start, tail));

  std::optional<std::size_t> end;
  // Goes backwards from the last place where a whole record fits, so the record nearest the end
  // wins. For a tail of 100 bytes the first i is 78. The decrement sits in the condition because
  // an unsigned i cannot go below 0.
  for (std::size_t i = tail_size - kEndRecordSize + 1; i-- > 0;) {
    // The signature may also turn up by chance inside a comment, so the comment length stated at
    // offset 20 must fit into the rest of the tail too.
    if (get32(&tail[i]) == kEndSignature && i + kEndRecordSize + get16(&tail[i + 20]) <= tail_size) {
      end = i;
      break;
    }
  }
  if (!end) return std::unexpected(invalid("could not find the end of the central directory"));
  const std::uint8_t* record = &tail[*end];
  // This disk's number, the directory's disk and the two entry counts: in an archive of one piece
  // both numbers are 0 and the counts agree.
  if (get16(record + 4) != 0 || get16(record + 6) != 0 || get16(record + 8) != get16(record + 10))
    return std::unexpected(invalid("archives split over several disks are not supported"));

  Directory directory{get32(record + 16), get32(record + 12), get16(record + 10), false};
  const std::uint64_t end_offset = tail_start + *end;
  // The zip64 locator has a fixed size and stands immediately before the end record, so its place
  // is computed and not searched for. A file with no room for it cannot have one.
  if (end_offset >= kZip64LocatorSize) {
    std::array<std::uint8_t, kZip64LocatorSize> locator{};
    TRY(source.read_at(end_offset - kZip64LocatorSize, locator));
    if (get32(locator.data()) == kZip64LocatorSignature) {
      if (get32(locator.data() + 4) != 0 || get32(locator.data() + 16) > 1)
        return std::unexpected(invalid("archives split over several disks are not supported"));
      std::array<std::uint8_t, kZip64EndRecordSize> zip64{};
      TRY(source.read_at(get64(locator.data() + 8), zip64));
      if (get32(zip64.data()) != kZip64EndSignature) return std::unexpected(invalid("the zip64 end record is damaged"));
      // All three values are replaced together, and the zip64 mark makes read_directory compare
      // the full 64-bit count.
      directory = {get64(zip64.data() + 48), get64(zip64.data() + 40), get64(zip64.data() + 32), true};
    }
  }
  // The subtraction is only reached when offset is not above size, so it cannot wrap.
  if (directory.offset > size || directory.size > size - directory.offset)
    return std::unexpected(invalid("the central directory lies outside the file"));
  return directory;
}

// Fields of the zip64 extra are present only for the values saturated in the header.
void read_extras(std::span<const std::uint8_t> extra, ZipEntry& entry, bool size_saturated, bool compressed_saturated,
                 bool offset_saturated) {
  // Each extra is a 2-byte id, a 2-byte length and a body. A length that runs past the end stops
  // the walk, and what was read before it stays in force.
  while (extra.size() >= 4) {
    const std::uint16_t id = get16(extra.data());
    const std::uint16_t length = get16(extra.data() + 2);
    if (length > extra.size() - 4) return;
    const auto body = extra.subspan(4, length);
    if (id == kZip64ExtraId) {
      std::size_t at = 0;
      // Takes the next 8 bytes of the body and moves on. When the body is too short, the field
      // keeps its 32-bit value.
      const auto take = [&](std::uint64_t& field) {
        if (at + 8 > body.size()) return;
        field = get64(body.data() + at);
        at += 8;
      };
      // The order is fixed by the format. With only the offset saturated, the offset is the first
      // value in the body; with all three saturated it starts at byte 16.
      if (size_saturated) take(entry.size);
      if (compressed_saturated) take(entry.compressed_size);
      if (offset_saturated) take(entry.header_offset);
    } else if (id == kTimestampExtraId && body.size() >= 5 && (body[0] & 1) != 0) {
      // Replaces the DOS time set before. Bit 0 of the first body byte says that the modification
      // time is present; it is a signed count of seconds, so times before 1970 come out negative.
      entry.modified = static_cast<std::int32_t>(get32(body.data() + 1));
    }
    extra = extra.subspan(4 + length);
  }
}

// Walks the central directory record by record, each a fixed header followed by name, extra and
// comment. One damaged record fails the whole archive, so an entry list is either complete or not
// given at all.
std::expected<std::vector<ZipEntry>, Error> read_directory(const Source& source, const Directory& directory) {
  // locate_directory has bounded this size by that of the source, so a false figure in the archive
  // cannot ask for more memory than the archive is large.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(directory.size));
  TRY(source.read_at(directory.offset, bytes));

  std::vector<ZipEntry> entries;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kCentralHeaderSize || get32(&bytes[at]) != kCentralHeaderSignature)
      return std::unexpected(invalid("the central directory is damaged"));
    const std::uint8_t* header = &bytes[at];
    const std::size_t name_length = get16(header + 28);
    const std::size_t extra_length = get16(header + 30);
    const std::size_t comment_length = get16(header + 32);
    // Checked before the name and extra are touched; the three lengths are 16-bit fields, so their
    // sum cannot overflow.
    if (bytes.size() - at - kCentralHeaderSize < name_length + extra_length + comment_length)
      return std::unexpected(invalid("the central directory is damaged"));

    const std::uint16_t made_by = get16(header + 4);
    const std::uint16_t flags = get16(header + 8);
    const std::uint32_t external = get32(header + 38);
    const std::string_view raw_name(reinterpret_cast<const char*>(header + kCentralHeaderSize), name_length);

    ZipEntry entry;
    // Names without the UTF-8 flag are still taken as UTF-8 when their bytes fit that pattern;
    // only the rest are converted from code page 437.
    entry.name = (flags & kFlagUtf8) != 0 || is_utf8(raw_name) ? std::string(raw_name) : from_code_page_437(raw_name);
    entry.method = get16(header + 10);
    entry.is_encrypted = (flags & kFlagEncrypted) != 0;
    entry.crc32 = get32(header + 16);
    entry.compressed_size = get32(header + 20);
    entry.size = get32(header + 24);
    entry.header_offset = get32(header + 42);
    // The header holds the time at offset 12 and the date at 14; the date is passed first.
    entry.modified = DosDateTime{get16(header + 14), get16(header + 12)}.to_unix_seconds();
    // The three comparisons are evaluated before the call, so they see the 32-bit header values
    // and not the ones read_extras puts in their place.
    read_extras(std::span(header + kCentralHeaderSize + name_length, extra_length), entry, entry.size == kMax32,
                entry.compressed_size == kMax32, entry.header_offset == kMax32);

    // The upper byte names the host: 0x031E gives 3, which is Unix.
    const int host = made_by >> 8;
    const bool named_as_folder = raw_name.ends_with('/') || raw_name.ends_with('\\');
    if ((host == kHostUnix || host == kHostOsX) && (external >> 16) != 0) {
      // The upper half is a whole Unix mode with its type bits: 0x81A40000 gives 0x81A4, octal
      // 100644, a regular file. An upper half of 0 carries no mode and takes the other branch.
      entry.mode = external >> 16;
    } else {
      entry.mode = named_as_folder || (external & kDosDirectory) != 0 ? S_IFDIR | 0755 : S_IFREG | 0644;
    }
    // A trailing separator makes the entry a folder whatever its mode says, and such an entry is
    // then not treated as a link either.
    entry.is_directory = named_as_folder || S_ISDIR(entry.mode);
    entry.is_symlink = !entry.is_directory && S_ISLNK(entry.mode);

    entries.push_back(std::move(entry));
    at += kCentralHeaderSize + name_length + extra_length + comment_length;
  }
  // The plain end record has only 16 bits for the count, so it is compared modulo 65536: 70000
  // entries are recorded as 4464.
  const std::uint64_t found = directory.zip64 ? entries.size() : entries.size() & kMax16;
  if (found != directory.count) return std::unexpected(invalid("the central directory is damaged"));
  return entries;
}

struct LocalData {
  std::uint64_t offset = 0;  // where the compressed bytes start
  std::uint16_t flags = 0;
};

// Finds the start of an entry's compressed bytes and confirms that the whole range lies inside the
// source. DataRange depends on this, because it does not check memory sources again.
std::expected<LocalData, Error> local_data(const Source& source, const ZipEntry& entry) {
  std::array<std::uint8_t, kLocalHeaderSize> header{};
  // A failed read and a wrong signature give the same message, so the cause of a read error does
  // not appear in it.
  if (auto ok = source.read_at(entry.header_offset, header); !ok || get32(header.data()) != kLocalHeaderSignature)
    return std::unexpected(invalid(fmt::format("the local header of {} is damaged", entry.name)));
  // Name and extra lengths come from the local header, since they may differ from those in the
  // central directory. The sum cannot wrap: the read above has shown that the fixed header ends
  // inside the source, and the two lengths add at most 131070.
  const std::uint64_t start = entry.header_offset + kLocalHeaderSize + get16(&header[26]) + get16(&header[28]);
  if (start > source.size() || entry.compressed_size > source.size() - start)
    return std::unexpected(invalid(fmt::format("the data of {} runs past the end of the file", entry.name)));
  return LocalData{start, get16(&header[6])};
}

// The compressed bytes of one entry, handed out in pieces.
class DataRange {
 public:
  DataRange(const Source& source, std::uint64_t offset, std::uint64_t size)
      : source_(source), offset_(offset), remaining_(size) {}

  // The next piece, empty at the end; valid until the next call.
  std::expected<std::span<const std::uint8_t>, Error> next() {
    // An entry of 150000 compressed bytes comes as 65536, 65536 and 18928, then as an empty piece.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kChunk));
    if (count == 0) return std::span<const std::uint8_t>{};
    std::span<const std::uint8_t> piece;
    // For a memory source the piece points straight into the archive's bytes and nothing is
    // copied.
    if (const std::uint8_t* data = source_.data()) {
      piece = std::span(data + offset_, count);
    } else {
      // The same buffer serves each call, which is why an earlier piece must not be used after the
      // next one is fetched.
      buffer_.resize(kChunk);
      TRY(source_.read_at(offset_, std::span(buffer_.data(), count)));
      piece = std::span<const std::uint8_t>(buffer_.data(), count);
    }
    offset_ += count;
    remaining_ -= count;
    return piece;
  }

 private:
  const Source& source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> buffer_;
};

std::expected<void, Error> copy_stored(DataRange& data, const EntrySink& sink) {
  for (;;) {
    auto piece = TRY(data.next());
    if (piece.empty()) return {};
    if (auto sent = sink(piece); !sent) return sent;
  }
}

std::expected<void, Error> decode_deflate64(DataRange& data, const EntrySink& sink) {
  // What is left of the current piece. The decoder asks for sizes of its own choosing, so a piece
  // may have to last for several calls.
  std::span<const std::uint8_t> pending;
  const ByteSource input = [&](std::uint8_t* buffer, std::size_t size) -> std::expected<std::size_t, Error> {
    if (pending.empty()) {
      auto piece = TRY(data.next());
      pending = piece;
    }
    const std::size_t count = std::min(size, pending.size());
    std::copy_n(pending.data(), count, buffer);
    pending = pending.subspan(count);
    // A count of 0 comes only once next has returned its empty last piece, provided the decoder
    // asks for at least one byte.
    return count;
  };
  return inflate64(input, sink);
}

// libarchive decodes one entry at a time from a stream that we make of a
// fresh local header (sizes and CRC-32 from the central directory, so no
// data descriptor is looked for) followed by the entry's compressed bytes.
struct ArchiveStream {
  std::vector<std::uint8_t> header;
  bool header_sent = false;
  DataRange* data = nullptr;
  // Keeps the original read error, which would otherwise reach the caller only as libarchive's
  // text.
  std::optional<Error> error;
};

// Writes a local header for a single entry with a placeholder name. Only the method option bits of
// the flags survive, so the encryption, data descriptor and UTF-8 bits are cleared.
std::vector<std::uint8_t> stream_header(const ZipEntry& entry, std::uint16_t flags) {
  // A size of exactly 0xFFFFFFFF also needs the zip64 form, because in the 32-bit field that value
  // means "look in the extra".
  const bool zip64 = entry.size >= kMax32 || entry.compressed_size >= kMax32;
  std::vector<std::uint8_t> out;
  put32(out, kLocalHeaderSignature);
  put16(out, zip64 ? kVersionZip64 : kVersionDeflate);
  put16(out, flags & kFlagMethodOptions);  // LZMA's end marker among them
  put16(out, entry.method);
  put16(out, 0);
  // A valid DOS date, with day 1 in the low five bits and month 1 above them: 1 January 1980. The
  // entry's real time is not needed for decoding.
  put16(out, 1 << 5 | 1);
  put32(out, entry.crc32);
  put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(entry.compressed_size));
  put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(entry.size));
  const std::string_view name = "entry";
  put16(out, static_cast<std::uint16_t>(name.size()));
  // 4 bytes of id and length plus two 8-byte sizes.
  put16(out, zip64 ? 20 : 0);
  out.insert(out.end(), name.begin(), name.end());
  if (zip64) {
    put16(out, kZip64ExtraId);
    put16(out, 16);
    // The uncompressed size goes first, the same order in which read_extras takes them.
    put64(out, entry.size);
    put64(out, entry.compressed_size);
  }
  return out;
}

// libarchive's read callback: the header on the first call, then one piece per call. An empty
// piece returns 0, which libarchive takes as the end of the stream.
la_ssize_t read_stream(struct archive* archive, void* client, const void** out) {
  auto* stream = static_cast<ArchiveStream*>(client);
  if (!stream->header_sent) {
    stream->header_sent = true;
    *out = stream->header.data();
    return static_cast<la_ssize_t>(stream->header.size());
  }
  auto piece = stream->data->next();
  if (!piece) {
    stream->error = piece.error();
    // The text goes in through "%s" because it may hold percent signs.
    archive_set_error(archive, EIO, "%s", piece.error().text().c_str());
    return -1;
  }
  *out = piece->data();
  return static_cast<la_ssize_t>(piece->size());
}

// Runs libarchive over the made-up stream and passes the decoded bytes to the sink in blocks of up
// to kChunk. An error from the sink is returned as it is, without the decoder's wording.
std::expected<void, Error> decode_with_libarchive(const ZipEntry& entry, std::uint16_t flags, DataRange& data,
                                                  const EntrySink& sink) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> archive(archive_read_new(), archive_read_free);
  if (!archive) return std::unexpected(Error::message("could not start the zip decoder"));
  archive_read_support_format_zip_streamable(archive.get());
  // Sizes and the CRC-32 are checked on our side, the same for every method.
  archive_read_set_format_option(archive.get(), "zip", "ignorecrc32", "1");

  ArchiveStream stream{stream_header(entry, flags), false, &data, std::nullopt};
  const auto failure = [&](const char* doing) {
    // A read error of our own comes first, since libarchive would only report its consequence.
    if (stream.error) return *stream.error;
    const char* text = archive_error_string(archive.get());
    std::string detail = text ? text : "unknown error";
    while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back()))) detail.pop_back();
    return Error::message(fmt::format("Failed to {} {}: {}", doing, entry.name, detail));
  };
  if (archive_read_open(archive.get(), &stream, nullptr, read_stream, nullptr) != ARCHIVE_OK)
    return std::unexpected(failure("open"));
  struct archive_entry* header = nullptr;
  // ARCHIVE_WARN and milder results still leave a usable header; only the codes below it count as
  // failure.
  if (archive_read_next_header(archive.get(), &header) < ARCHIVE_WARN) return std::unexpected(failure("open"));

  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const la_ssize_t got = archive_read_data(archive.get(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(failure("decompress"));
    if (got == 0) return {};
    if (auto sent = sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got))); !sent) return sent;
  }
}

// Decodes into the open file, sets its time and closes it. When an earlier step fails the file is
// still open, and the caller closes and removes it.
std::expected<void, Error> write_entry_to(const ZipReader& reader, const ZipEntry& entry, UniqueFd& file) {
  const auto to_file = [&](std::span<const std::uint8_t> bytes) {
    return write_all(file.get(), bytes.data(), bytes.size());
  };
  if (auto streamed = reader.stream(entry, to_file); !streamed) return streamed;
  // The time is set after the last write, as a later write would change it again. UTIME_OMIT
  // leaves the access time alone.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry.modified), 0}};
  if (::futimens(file.get(), times) != 0) return std::unexpected(Error::io(errno));
  return close_checked(file);
}

std::expected<UniqueFd, Error> open_for_writing(int folder, const char* name, std::string_view entry_name) {
  // Makes the file or empties an existing one. With O_NOFOLLOW a link under that name gives ELOOP
  // and is reported as being in the way, so its target is not written to.
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return UniqueFd(fd);
  if (errno == ELOOP) return std::unexpected(through_link(entry_name));
  return std::unexpected(Error::io(errno));
}

// Opens (making it when asked) the folder `part` below `parent`, never through a link.
std::expected<UniqueFd, Error> open_folder(int parent, const std::string& part, std::string_view entry_name) {
  // An existing name is no failure here; the open that follows decides whether it is a real
  // folder.
  if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(Error::io(errno));
  const int fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  // Kept before fstatat can change errno. A link refused by O_DIRECTORY and O_NOFOLLOW together
  // may be reported as "not a directory", so the type is looked up to give the clearer message.
  const int error = errno;
  struct stat info {};
  if (::fstatat(parent, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return std::unexpected(through_link(entry_name));
  return std::unexpected(Error::io(error));
}

// Goes down the first count parts, making what is missing. Each level is opened relative to the
// descriptor of the one above, so the path is not resolved again from the top.
std::expected<UniqueFd, Error> open_folders(int root, const std::vector<std::string_view>& parts, std::size_t count,
                                              std::string_view entry_name) {
  // A duplicate, so that the caller owns the result and root stays open for the next entry. With a
  // count of 0 the duplicate of root itself is returned.
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return std::unexpected(Error::io(errno));
  for (std::size_t i = 0; i < count; ++i) {
    auto next = TRY(open_folder(current.get(), std::string(parts[i]), entry_name));
    current = std::move(next);
  }
  return current;
}

// A link may only point down from where it lies: relative, without "..".
bool is_safe_link_target(std::string_view target) {
  // A NUL is refused because symlinkat would stop reading there and make a different link from the
  // one checked.
  if (target.empty() || target.starts_with('/') || target.find('\0') != std::string_view::npos) return false;
  // Any ".." part is refused, even in "a/../b", which would stay inside: what ".." leads to
  // depends on whether a is itself a link.
  for (auto part : split_name(target))
    if (part == "..") return false;
  return true;
}

}  // namespace

std::expected<ZipReader, Error> ZipReader::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  struct stat info {};
  // The first problem found becomes the error: fstat's own, EISDIR for a folder, EINVAL for
  // anything else that is not a regular file. Pipes and devices have no fixed size to search back
  // from.
  const int error =
      ::fstat(fd.get(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : !S_ISREG(info.st_mode) ? EINVAL : 0;
  if (error != 0) return std::unexpected(Error::io(error));
  return parse(std::make_shared<const Source>(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
}

std::expected<ZipReader, Error> ZipReader::from_bytes(std::vector<std::uint8_t> bytes) {
  return parse(std::make_shared<const Source>(std::move(bytes)));
}

// Both ways of opening end here. The source is moved into the reader last, after the directory has
// been read through it.
std::expected<ZipReader, Error> ZipReader::parse(std::shared_ptr<const Source> source) {
  auto directory = TRY(locate_directory(*source));
  auto entries = TRY(read_directory(*source, directory));
  return ZipReader(std::move(source), std::move(entries));
}

// Compares the decoded name exactly, and the first of several equal names wins. The pointer leads
// into the reader's own list and must not outlive it.
const ZipEntry* ZipReader::find(std::string_view name) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& entry) { return entry.name == name; });
  return found == entries_.end() ? nullptr : &*found;
}

std::expected<const ZipEntry*, Error> ZipReader::entry(std::string_view name) const {
  if (const ZipEntry* found = find(name)) return found;
  return std::unexpected(Error::message(fmt::format("no entry named {} in the zip archive", name)));
}

// Decodes one entry into the sink. Length and CRC-32 are known only at the end, so the sink may
// already hold data when this fails, and callers must discard it then.
std::expected<void, Error> ZipReader::stream(const ZipEntry& entry, const EntrySink& sink) const {
  if (entry.is_encrypted) return std::unexpected(Error::message(fmt::format("{} is encrypted, which is not supported", entry.name)));
  if (!is_supported(entry.method))
    return std::unexpected(Error::message(fmt::format("{} uses compression method {}, which is not supported", entry.name, entry.method)));
  auto local = TRY(local_data(*source_, entry));

  std::uint64_t total = 0;
  uLong crc = crc32_z(0, nullptr, 0);
  const EntrySink checked = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, Error> {
    // Counted before the piece is passed on, so the sink never gets more than the recorded size.
    // With 100 recorded, a piece of 80 goes through and a following piece of 30 is refused whole.
    total += bytes.size();
    if (total > entry.size) return std::unexpected(invalid(fmt::format("{} holds more data than recorded", entry.name)));
    crc = crc32_z(crc, bytes.data(), bytes.size());
    return sink(bytes);
  };

  DataRange data(*source_, local.offset, entry.compressed_size);
  std::expected<void, Error> decoded;
  switch (static_cast<Method>(entry.method)) {
    case Method::Stored: decoded = copy_stored(data, checked); break;
    case Method::Deflate64: decoded = decode_deflate64(data, checked); break;
    // Deflate takes this way too, with the other methods that is_supported lets through.
    default: decoded = decode_with_libarchive(entry, local.flags, data, checked); break;
  }
  // The decoder's error goes first, because after a broken decode the length would be wrong as
  // well.
  if (!decoded) return decoded;
  if (total != entry.size) return std::unexpected(invalid(fmt::format("{} holds less data than recorded", entry.name)));
  if (static_cast<std::uint32_t>(crc) != entry.crc32)
    return std::unexpected(invalid(fmt::format("{} does not match its CRC-32", entry.name)));
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> ZipReader::read(const ZipEntry& entry) const {
  std::vector<std::uint8_t> out;
  // The result grows with the bytes that arrive; the recorded size is not used to reserve memory.
  const EntrySink append = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, Error> {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
  TRY(stream(entry, append));
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> ZipReader::read(std::string_view name) const {
  auto found = TRY(entry(name));
  return read(*found);
}

std::expected<void, Error> ZipReader::extract_to_file(const ZipEntry& entry, const std::filesystem::path& target) const {
  auto file = TRY(open_for_writing(AT_FDCWD, target.c_str(), entry.name));
  auto written = write_entry_to(*this, entry, file);
  if (!written) {
    // Closed before the half-written file is removed. If the close in write_entry_to was what
    // failed, the descriptor is already -1 and this call closes nothing.
    file.close();
    ::unlink(target.c_str());
  }
  return written;
}

// Works in two passes: the first builds the plan and refuses bad names and links, the second
// writes in archive order. A failure in the second pass stops there and leaves the entries already
// written in place.
std::expected<void, Error> ZipReader::extract_all(const std::filesystem::path& destination, const EntryFilter& keep) const {
  struct Planned {
    const ZipEntry* entry;
    std::string path;
    std::string link_target;
  };
  // Every name and link target is checked before anything is written.
  std::vector<Planned> plan;
  for (const auto& entry : entries_) {
    if (keep && !keep(entry)) continue;
    auto path = TRY(enclosed_name(entry.name));
    // A name such as "./" comes down to nothing, which is the destination itself, and needs no
    // work.
    if (path.empty()) continue;
    Planned planned{&entry, std::move(path), {}};
    if (entry.is_symlink) {
      // A link's target is stored as the entry's content. stream holds the content to entry.size,
      // so this check also bounds what read can bring into memory.
      if (entry.size > kMaxLinkTarget)
        return std::unexpected(Error::message(fmt::format("Refusing zip entry {}: its link target is too long", entry.name)));
      auto target = TRY(read(entry));
      planned.link_target.assign(target.begin(), target.end());
      if (!is_safe_link_target(planned.link_target))
        return std::unexpected(Error::message(fmt::format("Refusing zip entry {}: it links to {}, outside the folder",
                                                          entry.name, planned.link_target)));
    }
    plan.push_back(std::move(planned));
  }

  std::error_code code;
  std::filesystem::create_directories(destination, code);
  if (code) return std::unexpected(Error::io(code));
  // Opened without O_NOFOLLOW, so the destination itself may be a link; the levels below it may
  // not.
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return std::unexpected(Error::io(errno));

  for (const auto& planned : plan) {
    const ZipEntry& entry = *planned.entry;
    const auto parts = split_name(planned.path);
    if (entry.is_directory) {
      TRY(open_folders(root.get(), parts, parts.size(), entry.name));
      continue;
    }
    // parts has at least one element, because empty paths were left out of the plan, so the
    // subtraction cannot wrap. For "a" the count is 0 and the parent is the destination.
    auto parent = TRY(open_folders(root.get(), parts, parts.size() - 1, entry.name));
    const std::string leaf(parts.back());
    if (entry.is_symlink) {
      // symlinkat does not replace an existing name, so an old file or link is removed first; a
      // name that is not there is fine.
      if (::unlinkat(parent.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(Error::io(errno));
      if (::symlinkat(planned.link_target.c_str(), parent.get(), leaf.c_str()) != 0) return std::unexpected(Error::io(errno));
      continue;
    }
    auto file = TRY(open_for_writing(parent.get(), leaf.c_str(), entry.name));
    if (auto written = write_entry_to(*this, entry, file); !written) {
      (void)file.close();
      ::unlinkat(parent.get(), leaf.c_str(), 0);
      return written;
    }
  }
  return {};
}

// Gives the relative path with empty and "." parts removed, so "a/./b//c" becomes "a/b/c".
// Absolute names, names with a NUL and names with any ".." part are refused, and "a/../b" is among
// them. The result may be empty, which callers must expect.
std::expected<std::string, Error> enclosed_name(std::string_view name) {
  const auto refuse = [&] {
    return std::unexpected(Error::message(fmt::format("Refusing zip entry {}: its path leaves the destination folder", name)));
  };
  if (name.find('\0') != std::string_view::npos || name.starts_with('/') || name.starts_with('\\')) return refuse();
  std::vector<std::string_view> kept;
  for (auto part : split_name(name)) {
    if (part == "..") return refuse();
    if (!part.empty() && part != ".") kept.push_back(part);
  }
  return join(kept);
}

// Where enclosed_name refuses, this drops the offending parts: "../a/./b" becomes "a/b". The name
// is cut at the first NUL, and one without a NUL stays whole because substr accepts npos.
// Different names can come out equal, or empty.
std::string sanitized_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::vector<std::string_view> kept;
  for (auto part : split_name(name))
    if (!part.empty() && part != "." && part != "..") kept.push_back(part);
  return join(kept);
}

std::expected<void, Error> extract_zip_file(const std::filesystem::path& zip_path, const std::filesystem::path& destination) {
  auto reader = TRY(ZipReader::open(zip_path));
  // Only extraction errors get the archive's path added; errors from opening are passed on as they
  // are.
  if (auto extracted = reader.extract_all(destination); !extracted)
    return std::unexpected(extracted.error().context(fmt::format("Failed to extract {}", zip_path.string())));
  return {};
}

}  // namespace tessary::zip
