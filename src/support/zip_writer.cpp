/*
 * Writes a zip archive in one forward pass into the file held by an `AtomicFile`, which is
 * committed only when the archive is finished. Each add call supplies a reader callback to the
 * shared state, which writes a local header, pushes the content through the encoder and then goes
 * back to fill in the CRC and sizes. Finished entries stay in memory as records, and finishing
 * turns them into the central directory and end records. A failed entry is cut off again so that
 * adding can go on, but a failed cut or a failed finish makes the writer refuse all further work.
 */
#include "support/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "support/atomic_file.h"
#include "support/unique_fd.h"
#include "support/zip_bytes.h"

namespace tessary::zip {

namespace {

using namespace bytes;

// Deflate can grow incompressible data a little; above this size the local
// header reserves 64-bit sizes.
constexpr std::uint64_t kZip64Threshold = 0xF0000000;
// Size of both the buffer that content is read into and the encoder's output buffer, so memory use
// for an entry does not grow with its size.
constexpr std::size_t kChunk = 65536;

// Stores the value low byte first, as zip requires: 0x12345678 becomes 78 56 34 12. Used for
// patching bytes that already have a place, where the `put` helpers append.
void set32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void set64(std::uint8_t* at, std::uint64_t value) {
  set32(at, static_cast<std::uint32_t>(value));
  set32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A value at the maximum is itself the marker for "look in the zip64 field", so the test is `>=`.
// Callers that build zip64 fields must use the same test, or a marker would have no 64-bit value
// behind it.
std::uint32_t clamp32(std::uint64_t value) { return value >= kMax32 ? kMax32 : static_cast<std::uint32_t>(value); }

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Writes at an explicit offset, so patching an earlier header does not disturb where the next
// append goes. `pwrite` may write less than asked, hence the loop; an interrupted call is repeated
// with nothing advanced.
std::expected<void, Error> write_at(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// What the central directory needs about an entry, kept until the archive is finished.
// `header_offset` is where the entry's local header starts in the archive.
struct CentralRecord {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  DosDateTime modified;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  bool directory = false;
  std::uint64_t header_offset = 0;
};

// Feeds one entry's content through Deflate (or stores it) and keeps its counts.
class EntryEncoder {
 public:
  explicit EntryEncoder(bool deflate) : deflate_(deflate) {
    if (deflate_) {
      stream_ = {};
      // Negative window bits select raw Deflate without the zlib header and trailer, which is the
      // form zip entries hold.
      ready_ = deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
  }
  ~EntryEncoder() {
    if (deflate_ && ready_) deflateEnd(&stream_);
  }
  // zlib's internal state points back to its `z_stream`, so a copied stream would be unusable and
  // would be ended twice.
  EntryEncoder(const EntryEncoder&) = delete;
  EntryEncoder& operator=(const EntryEncoder&) = delete;

  bool ready() const { return !deflate_ || ready_; }

  // Compresses `data` (the last piece when `finish`), handing output to `emit`.
  template <typename Emit>
  std::expected<void, Error> feed(std::span<const std::uint8_t> data, bool finish, const Emit& emit) {
    // The CRC and size cover the uncompressed bytes, so they are taken before the stored and
    // deflated paths part. Even an empty last piece must come with a non-null pointer, because
    // `crc32_z` answers null with its starting value and the running checksum would be lost.
    crc_ = crc32_z(crc_, data.data(), data.size());
    size_ += data.size();
    if (!deflate_) return emit(data);
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int result = deflate(&stream_, flush);
      // Other results need no handling here. `Z_BUF_ERROR` only means that no progress was
      // possible, which happens when the previous round filled the output exactly and left nothing
      // pending.
      if (result == Z_STREAM_ERROR) return std::unexpected(Error::message("Deflate compression failed"));
      const std::size_t produced = out_.size() - stream_.avail_out;
      if (produced > 0) {
        auto sent = emit(std::span<const std::uint8_t>(out_.data(), produced));
        if (!sent) return sent;
      }
      // Without `finish`, using up the input is not enough: a completely full output buffer may
      // hide more pending output, so another round is needed. With `finish`, only `Z_STREAM_END`
      // shows that the final block has been written.
      if (finish ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return {};
    }
  }

  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
  std::uint64_t size() const { return size_; }

 private:
  bool deflate_;
  bool ready_ = false;
  z_stream stream_{};
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(kChunk);
  uLong crc_ = crc32_z(0, nullptr, 0);
  std::uint64_t size_ = 0;
};

}  // namespace

// Packs UTC time into the two 16-bit DOS fields. The year has seven bits counted from 1980, which
// gives the limit of 2107. For 2024-03-15 13:45:31 the date is 44 << 9 | 3 << 5 | 15 = 22639 and
// the time is 13 << 11 | 45 << 5 | 15 = 28079.
std::expected<DosDateTime, Error> DosDateTime::from_unix_seconds(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds when{std::chrono::seconds(seconds)};
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const int year = static_cast<int>(date.year());
  if (year < 1980 || year > 2107) return std::unexpected(Error::message(fmt::format("the year {} cannot be stored in a zip entry", year)));
  const hh_mm_ss clock{when - day};
  DosDateTime out;
  out.date = static_cast<std::uint16_t>((year - 1980) << 9 | static_cast<unsigned>(date.month()) << 5 |
                                        static_cast<unsigned>(date.day()));
  // Seconds are kept in steps of two, so an odd second is rounded down: 31 is stored as 15 and
  // reads back as 30.
  out.time = static_cast<std::uint16_t>(clock.hours().count() << 11 | clock.minutes().count() << 5 | clock.seconds().count() / 2);
  return out;
}

std::int64_t DosDateTime::to_unix_seconds() const {
  using namespace std::chrono;
  const unsigned month_field = date >> 5 & 15;
  const unsigned day_field = date & 31;
  // The fields can hold values that are no date. Month 0 becomes 1, months 13 to 15 become 12 and
  // day 0 becomes 1, which keeps the conversion below defined. A day past the end of its month
  // runs over into the next one, so 31 April gives 1 May.
  const year_month_day calendar{year{1980 + (date >> 9)}, month{std::clamp(month_field, 1u, 12u)}, day{std::max(day_field, 1u)}};
  const sys_days midnight{calendar};
  const std::int64_t clock = (time >> 11) * 3600 + (time >> 5 & 63) * 60 + (time & 31) * 2;
  return duration_cast<std::chrono::seconds>(midnight.time_since_epoch()).count() + clock;
}

struct ZipWriter::State {
  // `fd` is read from the member, not from the parameter, which has been moved from by then. This
  // relies on `file` being declared before `fd`.
  explicit State(AtomicFile archive) : file(std::move(archive)), fd(file.fd()) {}

  AtomicFile file;
  int fd;
  // The end of the archive so far, where the next append goes. Patching a header leaves it alone.
  std::uint64_t offset = 0;
  std::vector<CentralRecord> records;
  // Names of completed entries only, so a name whose entry failed can be tried again.
  std::unordered_set<std::string> names;
  bool finished = false;
  bool broken = false;

  // The name length must fit the 16-bit field in the headers. Names are compared byte for byte, so
  // names that differ only in case count as different.
  std::expected<void, Error> usable(std::string_view name) const {
    if (finished) return std::unexpected(Error::message("the zip archive is already finished"));
    if (broken) return std::unexpected(Error::message("the zip archive could not be written"));
    if (name.size() > kMax16) return std::unexpected(Error::message(fmt::format("zip entry name too long: {}", name)));
    if (names.contains(std::string(name)))
      return std::unexpected(Error::message(fmt::format("a zip entry named {} is already in the archive", name)));
    return {};
  }

  // `offset` moves only after the whole piece is written. After a failure, stray bytes may lie
  // beyond it until `roll_back` cuts them off.
  std::expected<void, Error> append(std::span<const std::uint8_t> bytes) {
    auto written = write_at(fd, offset, bytes.data(), bytes.size());
    if (!written) return written;
    offset += bytes.size();
    return {};
  }

  // Drops a half-written entry so that the archive stays as it was.
  void roll_back(std::uint64_t entry_start) {
    if (::ftruncate(fd, static_cast<off_t>(entry_start)) != 0) {
      // The file may still hold part of an entry, so nothing more is accepted and `finish` refuses
      // to commit it.
      broken = true;
      return;
    }
    offset = entry_start;
  }

  // `read` fills a buffer and tells how much it filled; 0 ends the content.
  template <typename Read>
  std::expected<void, Error> add_entry(std::string_view name, bool deflate, std::uint32_t mode, bool directory,
                                       const DosDateTime& modified, std::uint64_t size_hint, const Read& read) {
    // A refused name returns before anything is written, so there is nothing to roll back.
    if (auto ok = usable(name); !ok) return ok;
    const std::uint64_t start = offset;
    auto added = write_entry(name, deflate, mode, directory, modified, size_hint, read);
    if (!added) roll_back(start);
    return added;
  }

  template <typename Read>
  std::expected<void, Error> write_entry(std::string_view name, bool deflate, std::uint32_t mode, bool directory,
                                         const DosDateTime& modified, std::uint64_t size_hint, const Read& read) {
    CentralRecord record;
    record.name = std::string(name);
    record.flags = is_ascii(name) ? 0 : kFlagUtf8;
    record.method = deflate ? kMethodDeflate : kMethodStored;
    record.modified = modified;
    record.mode = mode;
    record.directory = directory;
    record.header_offset = offset;
    // The choice must be made before the content is known, because the header's length cannot
    // change once data follows it. It therefore rests on the caller's size hint, while the sizes
    // recorded later are the counted ones.
    const bool local_zip64 = size_hint >= kZip64Threshold;

    std::vector<std::uint8_t> header;
    put32(header, kLocalHeaderSignature);
    put16(header, local_zip64 ? kVersionZip64 : kVersionDeflate);
    put16(header, record.flags);
    put16(header, record.method);
    put16(header, modified.time);
    put16(header, modified.date);
    put32(header, 0);  // CRC-32 and sizes are filled in once the content is written
    put32(header, local_zip64 ? kMax32 : 0);
    put32(header, local_zip64 ? kMax32 : 0);
    put16(header, static_cast<std::uint16_t>(name.size()));
    // The extra field takes 20 bytes: a 2-byte id, a 2-byte length and two 8-byte sizes.
    put16(header, local_zip64 ? 20 : 0);
    header.insert(header.end(), name.begin(), name.end());
    if (local_zip64) {
      put16(header, kZip64ExtraId);
      put16(header, 16);
      put64(header, 0);
      put64(header, 0);
    }
    if (auto ok = append(header); !ok) return ok;

    EntryEncoder encoder(deflate);
    if (!encoder.ready()) return std::unexpected(Error::message("Deflate compression could not start"));
    const std::uint64_t data_start = offset;
    const auto emit = [this](std::span<const std::uint8_t> bytes) { return append(bytes); };
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
      auto got = TRY(read(buffer.data(), buffer.size()));
      // The end is known only from a read of zero bytes, so the encoder always gets a last, empty
      // piece. That piece is what makes Deflate finish its stream, also for empty content.
      const bool last = got == 0;
      auto fed = encoder.feed(std::span<const std::uint8_t>(buffer.data(), got), last, emit);
      if (!fed) return fed;
      if (last) break;
    }
    record.crc = encoder.crc();
    record.size = encoder.size();
    record.compressed_size = offset - data_start;

    // Reached when the content outgrew a small hint, such as a file that was still being written
    // to. The header has no room for 64-bit sizes, so the entry fails and `add_entry` removes it.
    const bool too_large = record.size >= kMax32 || record.compressed_size >= kMax32;
    if (too_large && !local_zip64)
      return std::unexpected(Error::message(fmt::format("zip entry {} grew larger than its file", name)));
    std::uint8_t patch[12];
    set32(patch, record.crc);
    set32(patch + 4, local_zip64 ? kMax32 : static_cast<std::uint32_t>(record.compressed_size));
    set32(patch + 8, local_zip64 ? kMax32 : static_cast<std::uint32_t>(record.size));
    // The CRC follows the signature (4 bytes) and five 2-byte fields, so it starts at byte 14,
    // with the compressed size and then the full size after it.
    if (auto ok = write_at(fd, record.header_offset + 14, patch, sizeof patch); !ok) return ok;
    if (local_zip64) {
      std::uint8_t sizes[16];
      // In the zip64 field the full size comes first, the reverse of the order in the 32-bit
      // header fields. The `+ 4` in the offset below skips the field's id and length.
      set64(sizes, record.size);
      set64(sizes + 8, record.compressed_size);
      if (auto ok = write_at(fd, record.header_offset + kLocalHeaderSize + name.size() + 4, sizes, sizeof sizes); !ok) return ok;
    }
    // The name must be copied into the set before the record is moved away. Both happen last, so a
    // failed entry leaves no trace in either.
    names.insert(record.name);
    records.push_back(std::move(record));
    return {};
  }

  std::vector<std::uint8_t> central_directory() const {
    std::vector<std::uint8_t> out;
    for (const auto& record : records) {
      std::vector<std::uint8_t> extra;
      // Only values that do not fit go into the zip64 field, in this fixed order; a reader tells
      // which are present from the 32-bit fields set to their maximum. With a size of 5 GiB, a
      // compressed size of 1 GiB and offset 0, `extra` holds 8 bytes and the length written is 12.
      // An entry can have a zip64 local header and still need none here.
      if (record.size >= kMax32) put64(extra, record.size);
      if (record.compressed_size >= kMax32) put64(extra, record.compressed_size);
      if (record.header_offset >= kMax32) put64(extra, record.header_offset);
      const bool zip64 = !extra.empty();
      put32(out, kCentralHeaderSignature);
      put16(out, kMadeByUnix);
      put16(out, zip64 ? kVersionZip64 : kVersionDeflate);
      put16(out, record.flags);
      put16(out, record.method);
      put16(out, record.modified.time);
      put16(out, record.modified.date);
      put32(out, record.crc);
      put32(out, clamp32(record.compressed_size));
      put32(out, clamp32(record.size));
      put16(out, static_cast<std::uint16_t>(record.name.size()));
      put16(out, static_cast<std::uint16_t>(zip64 ? extra.size() + 4 : 0));
      put16(out, 0);  // comment
      put16(out, 0);  // disk
      put16(out, 0);  // internal attributes
      // The Unix mode goes in the upper half and the DOS attributes in the lower: a regular file
      // with mode 0644 gives 0x81A40000.
      put32(out, record.mode << 16 | (record.directory ? kDosDirectory : 0));
      put32(out, clamp32(record.header_offset));
      out.insert(out.end(), record.name.begin(), record.name.end());
      if (zip64) {
        put16(out, kZip64ExtraId);
        put16(out, static_cast<std::uint16_t>(extra.size()));
        out.insert(out.end(), extra.begin(), extra.end());
      }
    }
    return out;
  }

  std::vector<std::uint8_t> end_records(std::uint64_t directory_offset, std::uint64_t directory_size) const {
    std::vector<std::uint8_t> out;
    const std::uint64_t count = records.size();
    // The zip64 records are added as soon as one value does not fit the classic end record, which
    // is still written after them with the maximum in place of that value.
    const bool zip64 = count >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
    if (zip64) {
      // The zip64 end record is appended directly behind the directory, so this sum is its
      // position. The locator after it carries the position to readers that start from the end of
      // the file.
      const std::uint64_t zip64_end_offset = directory_offset + directory_size;
      put32(out, kZip64EndSignature);
      put64(out, kZip64EndRecordSize - 12);  // what follows this field
      put16(out, kMadeByUnix);
      put16(out, kVersionZip64);
      put32(out, 0);
      put32(out, 0);
      put64(out, count);
      put64(out, count);
      put64(out, directory_size);
      put64(out, directory_offset);
      put32(out, kZip64LocatorSignature);
      put32(out, 0);
      put64(out, zip64_end_offset);
      put32(out, 1);
    }
    put32(out, kEndSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
    put16(out, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
    put32(out, clamp32(directory_size));
    put32(out, clamp32(directory_offset));
    put16(out, 0);
    return out;
  }

  std::expected<void, Error> finish() {
    if (finished) return std::unexpected(Error::message("the zip archive is already finished"));
    if (broken) return std::unexpected(Error::message("the zip archive could not be written"));
    // Taken before the directory is appended, since `append` moves `offset`.
    const std::uint64_t directory_offset = offset;
    const auto directory = central_directory();
    if (auto ok = append(directory); !ok) return fail(ok.error());
    if (auto ok = append(end_records(directory_offset, directory.size())); !ok) return fail(ok.error());
    // Committing gives up the file, so the descriptor must not be used after this point.
    fd = -1;
    if (auto placed = std::move(file).commit(); !placed) return fail(placed.error());
    finished = true;
    return {};
  }

  // Part of the directory may already be written, so a second `finish` or a later entry is
  // refused.
  std::unexpected<Error> fail(Error error) {
    broken = true;
    return std::unexpected(std::move(error));
  }
};

// The constructor, moves and destructor are defined here because `State` is complete only in this
// file, and `unique_ptr` needs that to delete it. A writer that was moved from has no state, so
// its other methods must not be called.
ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, Error> ZipWriter::create(const std::filesystem::path& target) {
  auto file = TRY(AtomicFile::create(target));
  return ZipWriter(std::make_unique<State>(std::move(file)));
}

std::expected<void, Error> ZipWriter::add_bytes(std::string_view name, std::span<const std::uint8_t> data,
                                                const EntryAttributes& attributes) {
  std::size_t offset = 0;
  const auto read = [&](std::uint8_t* buffer, std::size_t size) -> std::expected<std::size_t, Error> {
    // Once all data is handed out the count is 0, which is how the end is signalled. Empty data
    // gives that at the first call.
    const std::size_t count = std::min(size, data.size() - offset);
    std::copy_n(data.data() + offset, count, buffer);
    offset += count;
    return count;
  };
  // The mask keeps only the permission and set-id, set-group and sticky bits, so the caller's
  // value cannot change the file type.
  return state_->add_entry(name, true, S_IFREG | (attributes.permissions & 07777), false, attributes.modified, data.size(), read);
}

std::expected<void, Error> ZipWriter::add_bytes(std::string_view name, std::string_view data,
                                                const EntryAttributes& attributes) {
  return add_bytes(name, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), attributes);
}

std::expected<void, Error> ZipWriter::add_file(std::string_view name, const std::filesystem::path& source,
                                               const EntryAttributes& attributes) {
  // `add_entry` checks this again; testing here reports a bad name before the source is opened.
  if (auto ok = state_->usable(name); !ok) return ok;
  const UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(Error::io(errno));
  // Opening a directory read-only succeeds, so it has to be turned away explicitly. The check uses
  // the open descriptor, so it concerns the same file that is read below.
  if (S_ISDIR(info.st_mode)) return std::unexpected(Error::io(EISDIR));
  const auto read = [&fd](std::uint8_t* buffer, std::size_t size) -> std::expected<std::size_t, Error> {
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(Error::io(errno));
    }
  };
  return state_->add_entry(name, true, S_IFREG | (attributes.permissions & 07777), false, attributes.modified,
                           static_cast<std::uint64_t>(info.st_size), read);
}

std::expected<void, Error> ZipWriter::add_directory(std::string_view name, const EntryAttributes& attributes) {
  std::string folder(name);
  // The trailing separator marks the entry as a folder, and the duplicate check sees the name with
  // it: "lib" and "lib/" are the same folder here. The entry is stored because even empty content
  // would take two bytes as Deflate.
  if (!folder.ends_with('/') && !folder.ends_with('\\')) folder.push_back('/');
  const auto nothing = [](std::uint8_t*, std::size_t) -> std::expected<std::size_t, Error> { return 0; };
  return state_->add_entry(folder, false, S_IFDIR | (attributes.permissions & 07777), true, attributes.modified, 0, nothing);
}

std::expected<void, Error> ZipWriter::finish() { return state_->finish(); }

const std::filesystem::path& ZipWriter::target() const { return state_->file.target(); }

}  // namespace tessary::zip
