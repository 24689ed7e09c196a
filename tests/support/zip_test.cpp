/*
 * Tests the writing, reading, name checking and extraction of zip archives, in memory and in
 * temporary folders. Archives come from ZipWriter, from libarchive, and from build_zip, which lays
 * the headers down byte by byte so that a test can record a wrong size, CRC, flag or method. What
 * ZipWriter makes is read back through ZipReader and also through libarchive, so that a mistake
 * shared by our writer and reader would show. The compression helpers supply entry data for the
 * reader's methods, with fixed byte tables where no encoder is called.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fakes/pseudo_random.h"
#include "fakes/temp_folder.h"
#include "support/zip_reader.h"
#include "support/zip_writer.h"

namespace tessary::zip {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using tessary::testing::pseudo_random;
using tessary::testing::TempFolder;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }
std::uint32_t crc_of(const Bytes& data) { return static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size())); }

void write_file(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives files, folders and links as relative paths, without following links to folders. The
// iterator's order is unspecified, so the names are sorted; tests can then compare whole lists,
// which shows stray files as well as missing ones.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(item.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- Archives built byte by byte, for methods and faults our writer never makes.

void put16(Bytes& out, std::uint32_t value) {
  // Zip stores numbers low byte first, so 0x0314 becomes 14 03. The casts drop higher bits, and a
  // value above 0xFFFF would lose its top.
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// One entry as its headers will describe it. build_zip copies crc, size, method and flags without
// checking them against data, so a test makes a faulty archive by changing a field after the entry
// was built. Only the compressed size cannot be set, as it is taken from data.
struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  Bytes data;  // as stored, compressed
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint16_t flags = 0;
  std::uint32_t mode = S_IFREG | 0644;
};

// The CRC and size describe the uncompressed content, while data holds what lies in the archive.
// The mode is left out of the braces and so keeps its default of a regular file.
RawEntry raw_entry(std::string name, std::uint16_t method, Bytes compressed, const Bytes& content, std::uint16_t flags = 0) {
  return RawEntry{std::move(name), method, std::move(compressed), crc_of(content), static_cast<std::uint32_t>(content.size()), flags};
}

RawEntry stored(std::string name, const Bytes& content) { return raw_entry(std::move(name), 0, content, content); }

// Works in one pass: out receives each local header with its data, directory collects the matching
// central records, and the directory and the end record follow last. Counts and sizes are 16 or 32
// bits wide and no Zip64 record is written, so it suits small archives only.
Bytes build_zip(const std::vector<RawEntry>& entries) {
  Bytes out;
  Bytes directory;
  for (const auto& entry : entries) {
    // Must be read before the header is appended, because the central record points at the first
    // byte of the local header. For the first entry it is 0.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, entry.flags);
    put16(out, entry.method);
    put16(out, 0);
    // The date word for 1980-01-01: year 0 since 1980, month 1 << 5 and day 1, which is 32 + 1 =
    // 0x21. The time word before it is midnight.
    put16(out, 0x21);
    put32(out, entry.crc);
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put32(out, entry.size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.data.begin(), entry.data.end());

    put32(directory, 0x02014b50);
    // The high byte names the system that made the entry, 3 for Unix, which tells readers that the
    // upper half of the external attributes holds a Unix mode. The low byte is the zip version, 20
    // for 2.0.
    put16(directory, 3 << 8 | 20);
    put16(directory, 20);
    put16(directory, entry.flags);
    put16(directory, entry.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, entry.crc);
    put32(directory, static_cast<std::uint32_t>(entry.data.size()));
    put32(directory, entry.size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The upper 16 bits carry the Unix mode: octal 0100644 is 0x81A4 and is stored as 0x81A40000.
    put32(directory, entry.mode << 16);
    put32(directory, offset);
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  // No archive comment follows, so the end record is 22 bytes long and closes the file; the tests
  // that damage archives count back from there.
  put16(out, 0);
  return out;
}

// --- Compressed data for each method.

Bytes deflate_data(const Bytes& input) {
  z_stream stream{};
  // Negative window bits give raw deflate without zlib's header and checksum, the form that zip
  // entries hold.
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream and gives the worst case, so the single Z_FINISH
  // call below has room to finish. total_out then holds the real length.
  Bytes out(deflateBound(&stream, input.size()));
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// libarchive's raw format with a bzip2 filter gives a bare bzip2 stream.
Bytes bzip2_data(const Bytes& input) {
  Bytes out(input.size() + 4096);
  std::size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_bzip2(writer);
  archive_write_set_format_raw(writer);
  // Without this the writer could pad its last block, and zeros would follow the end of the bzip2
  // stream.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "data");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(input.size()));
  archive_write_header(writer, entry);
  archive_write_data(writer, input.data(), input.size());
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

// Zip's LZMA: a version, the properties' size and the properties, then the raw stream
// (the .lzma header without its size field). The stream ends with an end marker.
Bytes lzma_data(const Bytes& input) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
  Bytes alone(input.size() + 1024);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = alone.data();
  stream.avail_out = alone.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  alone.resize(stream.total_out);
  lzma_end(&stream);
  // 9 and 20 are the version; 5 and 0 are the properties' size as a 16-bit number, low byte first.
  Bytes out = {9, 20, 5, 0};
  out.insert(out.end(), alone.begin(), alone.begin() + 5);
  // The .lzma header is 13 bytes long: 0 to 4 are the properties copied above, 5 to 12 the size
  // field that is skipped here. The raw stream starts at 13.
  out.insert(out.end(), alone.begin() + 13, alone.end());
  return out;
}

Bytes xz_data(const Bytes& input) {
  Bytes out(input.size() + 1024);
  std::size_t used = 0;
  // used is the position at which the encoder starts to write as well as the one it leaves behind,
  // so it must be 0 before the call.
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, input.data(), input.size(), out.data(), &used, out.size()),
            LZMA_OK);
  out.resize(used);
  return out;
}

Bytes zstd_data(const Bytes& input) {
  Bytes out(ZSTD_compressBound(input.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 3));
  return out;
}

// Made by another program's PPMd (order 6, 16 MiB): "PPMd entry, " twenty times.
const Bytes kPpmdData = {0x07, 0x00, 0x50, 0x01, 0x5d, 0x35, 0x97, 0x57, 0x64, 0x18, 0x0f,
                         0xf6, 0x1c, 0x0f, 0x3a, 0x86, 0x40, 0x2d, 0x57, 0xe9, 0x1f, 0x00};

Bytes ppmd_content() {
  std::string out;
  for (int i = 0; i < 20; ++i) out += "PPMd entry, ";
  return bytes(out);
}

// A fixed block of Deflate64: 'a', a copy of 1000 bytes at distance 1 (length
// code 285 with 16 extra bits, which Deflate would read as 258), 'b'.
const Bytes kDeflate64Data = {0x4b, 0x1c, 0x2d, 0x1f, 0x00, 0x49, 0x00};

Bytes deflate64_content() {
  // The literal 'a' and the 1000 copied bytes make 1001, and with 'b' the content is 1002 bytes. A
  // reader that took the copy's length as 258 would fall short.
  Bytes out(1001, 'a');
  out.push_back('b');
  return out;
}

// Repeats 37 different lines, so it compresses well, and is the same on each call, so a test may
// call it once for the input and again for the comparison. The 400 lines come to 9890 bytes: 110
// with a one-digit number at 24 bytes and 290 with two digits at 25.
Bytes sample_content() {
  Bytes out;
  for (int i = 0; i < 400; ++i) {
    const std::string line = "save slot " + std::to_string(i % 37) + " of the card\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// --- Archives made by libarchive's writer: data descriptors, links, any name.

struct ArchiveItem {
  std::string name;
  mode_t type = AE_IFREG;
  std::string content;  // the link target for links
  // An odd second, which a DOS time with its two-second steps cannot hold, so reading it back
  // exactly needs the extended timestamp.
  std::int64_t mtime = 1700000001;
  mode_t permissions = 0644;
};

// Returns void because gtest's ASSERT macros leave the function with a plain return. Such a
// failure ends only this helper, not the test that called it.
void libarchive_zip(const fs::path& file, const std::vector<ArchiveItem>& items, const char* compression = "deflate") {
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_format_option(writer, "zip", "compression", compression);
  ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
  for (const auto& item : items) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, item.type);
    archive_entry_set_perm(entry, item.permissions);
    archive_entry_set_mtime(entry, item.mtime, 0);
    if (item.type == AE_IFLNK) archive_entry_set_symlink(entry, item.content.c_str());
    if (item.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    if (item.type == AE_IFREG) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

struct SeenByLibarchive {
  std::string content;
  mode_t mode;
};

// An independent reader's view of an archive, through its central directory.
std::map<std::string, SeenByLibarchive> read_with_libarchive(const fs::path& file) {
  std::map<std::string, SeenByLibarchive> out;
  // libarchive hands out names in the locale's character set.
  const std::string locale = std::setlocale(LC_CTYPE, nullptr);
  // The old locale's name was copied into a string first, since the storage behind setlocale's
  // result may be overwritten by this call. It is needed again at the end, as the locale belongs
  // to the whole process.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  struct archive* reader = archive_read_new();
  archive_read_support_format_zip_seekable(reader);
  EXPECT_EQ(archive_read_open_filename(reader, file.c_str(), 10240), ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  // ARCHIVE_WARN still delivers a usable entry, so the loop goes on. It ends at the end of the
  // archive and also at a harder error, which the caller then notices as missing entries.
  for (int status; (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN;) {
    std::string content;
    char buffer[4096];
    la_ssize_t got = 0;
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
    EXPECT_GE(got, 0) << archive_error_string(reader);
    out[archive_entry_pathname(entry)] = {content, archive_entry_mode(entry)};
  }
  archive_read_free(reader);
  std::setlocale(LC_CTYPE, locale.c_str());
  return out;
}

// Dereferences the conversion without a check, so seconds must lie in the DOS range, 1980 to 2107.
// The permissions come without the file type, which the modes expected in the tests include.
EntryAttributes at(std::int64_t seconds, std::uint32_t permissions = 0755) {
  return EntryAttributes{permissions, *DosDateTime::from_unix_seconds(seconds)};
}

// ===== Writer

TEST(ZipDosDateTime, ConvertsUtcWithTwoSecondSteps) {
  struct Case {
    std::int64_t seconds;
    bool stored;
    std::int64_t read_back;
  };
  const Case cases[] = {
      {315532800, true, 315532800},     // 1980-01-01 00:00:00, the first storable time
      {315532799, false, 0},            // one second earlier
      {1700000000, true, 1700000000},   // 2023-11-14 22:13:20
      {1700000001, true, 1700000000},   // an odd second is halved down
      {4354819199, true, 4354819198},   // 2107-12-31 23:59:59
      {4354819200, false, 0},           // 2108-01-01
      {-1, false, 0},
  };
  for (const auto& c : cases) {
    auto time = DosDateTime::from_unix_seconds(c.seconds);
    ASSERT_EQ(time.has_value(), c.stored) << c.seconds;
    if (c.stored) {
      EXPECT_EQ(time->to_unix_seconds(), c.read_back) << c.seconds;
    }
  }
  const auto fields = *DosDateTime::from_unix_seconds(1700000000);
  // (43 << 9) + (11 << 5) + 14 = 22382. In the time word below, 20 seconds are kept as 10 steps of
  // two.
  EXPECT_EQ(fields.date, (2023 - 1980) << 9 | 11 << 5 | 14);
  EXPECT_EQ(fields.time, 22 << 11 | 13 << 5 | 10);
  EXPECT_EQ(DosDateTime{}.to_unix_seconds(), 315532800);
}

TEST(ZipWriter, RoundTripsEntriesWithModeTimeAndCrc) {
  TempFolder folder{"zip_test"};
  const Bytes save = sample_content();
  const Bytes other = pseudo_random(5000, 3);
  write_file(folder / "other.sav", other);

  auto writer = ZipWriter::create(folder / "backup.zip");
  ASSERT_TRUE(writer) << writer.error().text();
  ASSERT_TRUE(writer->add_bytes("GB/Game.sav", save, at(1700000000)));
  ASSERT_TRUE(writer->add_file("GBA\\Other.sav", folder / "other.sav", at(1600000002)));
  // A folder's name gets a trailing slash unless it ends in a separator already: "Empty" becomes
  // "Empty/", while the next one keeps its backslash and gains nothing.
  ASSERT_TRUE(writer->add_directory("Empty", at(1700000100)));
  ASSERT_TRUE(writer->add_directory("Win\\", at(1700000100)));
  ASSERT_TRUE(writer->add_bytes("empty.sav", "", at(1700000000, 0644)));
  ASSERT_TRUE(writer->finish());

  auto reader = ZipReader::open(folder / "backup.zip");
  ASSERT_TRUE(reader) << reader.error().text();
  struct Expected {
    std::string name;
    std::uint16_t method;
    std::uint32_t mode;
    std::int64_t modified;
    Bytes content;
  };
  // In the order of adding, which the directory keeps. An empty file still gets method 8, so
  // method 0 marks just the folders in this table, and the is_directory check below relies on
  // that.
  const std::vector<Expected> expected = {
      {"GB/Game.sav", 8, S_IFREG | 0755, 1700000000, save},
      {"GBA\\Other.sav", 8, S_IFREG | 0755, 1600000002, other},
      {"Empty/", 0, S_IFDIR | 0755, 1700000100, {}},
      {"Win\\", 0, S_IFDIR | 0755, 1700000100, {}},
      {"empty.sav", 8, S_IFREG | 0644, 1700000000, {}},
  };
  ASSERT_EQ(reader->entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ZipEntry& entry = reader->entries()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.method, expected[i].method);
    EXPECT_EQ(entry.mode, expected[i].mode);
    EXPECT_EQ(entry.modified, expected[i].modified);
    EXPECT_EQ(entry.size, expected[i].content.size());
    EXPECT_EQ(entry.crc32, crc_of(expected[i].content));
    EXPECT_EQ(entry.is_directory, expected[i].method == 0);
    auto content = reader->read(entry);
    ASSERT_TRUE(content) << content.error().text();
    EXPECT_EQ(*content, expected[i].content);
  }
  EXPECT_LT(reader->entries()[0].compressed_size, save.size());
}

TEST(ZipWriter, ArchivesReadTheSameInLibarchive) {
  TempFolder folder{"zip_test"};
  auto writer = ZipWriter::create(folder / "backup.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_bytes("GB/Game.sav", sample_content(), at(1700000000)));
  ASSERT_TRUE(writer->add_directory("GBA", at(1700000000)));
  // The name and the content hold é as the UTF-8 bytes C3 A9, which have to come back unchanged
  // through libarchive's own name handling.
  ASSERT_TRUE(writer->add_bytes("Pok\xC3\xA9mon.sav", "caf\xC3\xA9", at(1700000000)));
  ASSERT_TRUE(writer->finish());

  const auto seen = read_with_libarchive(folder / "backup.zip");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.at("GB/Game.sav").content, text(sample_content()));
  EXPECT_EQ(seen.at("GB/Game.sav").mode, S_IFREG | 0755u);
  EXPECT_EQ(seen.at("GBA/").mode, S_IFDIR | 0755u);
  EXPECT_EQ(seen.at("Pok\xC3\xA9mon.sav").content, "caf\xC3\xA9");
}

TEST(ZipWriter, SameEntriesGiveTheSameBytes) {
  TempFolder folder{"zip_test"};
  for (const char* name : {"a.zip", "b.zip"}) {
    auto writer = ZipWriter::create(folder / name);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("GB/Game.sav", sample_content(), at(1700000000)));
    ASSERT_TRUE(writer->add_bytes("GB/Other.sav", pseudo_random(3000, 9), at(1700000002)));
    ASSERT_TRUE(writer->finish());
  }
  EXPECT_EQ(read_file(folder / "a.zip"), read_file(folder / "b.zip"));
}

TEST(ZipWriter, RefusesASecondEntryOfTheSameNameAndKeepsTheFirst) {
  TempFolder folder{"zip_test"};
  auto writer = ZipWriter::create(folder / "backup.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_bytes("GB/Game.sav", "first", at(1700000000)));
  auto again = writer->add_bytes("GB/Game.sav", "second", at(1700000000));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "a zip entry named GB/Game.sav is already in the archive");
  ASSERT_TRUE(writer->finish());

  auto reader = ZipReader::open(folder / "backup.zip");
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 1u);
  EXPECT_EQ(text(*reader->read("GB/Game.sav")), "first");
}

TEST(ZipWriter, TargetAppearsOnlyWhenFinished) {
  TempFolder folder{"zip_test"};
  write_file(folder / "backup.zip", bytes("an older archive"));
  {
    auto writer = ZipWriter::create(folder / "backup.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.sav", "abc", at(1700000000)));
    EXPECT_EQ(text(read_file(folder / "backup.zip")), "an older archive");
    // A working file may be visible in the folder, but its name must not contain "backup", so that
    // it cannot pass for the finished archive.
    for (const auto& name : folder_listing(folder.path()))
      EXPECT_TRUE(name == "backup.zip" || name.find("backup") == std::string::npos) << name;
    ASSERT_TRUE(writer->finish());
  }
  EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"backup.zip"});
  auto reader = ZipReader::open(folder / "backup.zip");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries().size(), 1u);
}

TEST(ZipWriter, AnUnfinishedArchiveLeavesNothingBehind) {
  TempFolder folder{"zip_test"};
  {
    auto writer = ZipWriter::create(folder / "backup.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.sav", "abc", at(1700000000)));
  }
  EXPECT_TRUE(folder_listing(folder.path()).empty());
}

TEST(ZipWriter, MissingFolderFailsAtCreation) {
  TempFolder folder{"zip_test"};
  auto writer = ZipWriter::create(folder / "missing" / "backup.zip");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(ZipWriter, AFailedEntryLeavesTheArchiveAsItWas) {
  TempFolder folder{"zip_test"};
  auto writer = ZipWriter::create(folder / "backup.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_bytes("one.sav", "one", at(1700000000)));
  auto missing = writer->add_file("gone.sav", folder / "gone.sav", at(1700000000));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto folder_as_file = writer->add_file("folder.sav", folder.path(), at(1700000000));
  ASSERT_FALSE(folder_as_file);
  ASSERT_TRUE(writer->add_bytes("two.sav", "two", at(1700000000)));
  ASSERT_TRUE(writer->finish());

  auto reader = ZipReader::open(folder / "backup.zip");
  ASSERT_TRUE(reader);
  // Only the two good entries count. Reading two.sav also shows that the failed calls left the
  // offsets right for the entry added after them.
  ASSERT_EQ(reader->entries().size(), 2u);
  EXPECT_EQ(text(*reader->read("one.sav")), "one");
  EXPECT_EQ(text(*reader->read("two.sav")), "two");
}

TEST(ZipWriter, ManyEntriesUseTheZip64EndRecord) {
  TempFolder folder{"zip_test"};
  auto writer = ZipWriter::create(folder / "many.zip");
  ASSERT_TRUE(writer);
  // Above 65535, the largest count the 16-bit fields of the plain end record can hold, so the
  // number has to come from the Zip64 record. Folders carry no data, which keeps so many entries
  // cheap.
  constexpr int kCount = 70000;
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(writer->add_directory("d" + std::to_string(i), at(1700000000)));
  ASSERT_TRUE(writer->finish());

  auto reader = ZipReader::open(folder / "many.zip");
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_EQ(reader->entries().size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(reader->entries().back().name, "d69999/");
}

TEST(ZipWriter, LargeFilesStreamThroughInPieces) {
  TempFolder folder{"zip_test"};
  Bytes big = pseudo_random(3 << 20, 11);
  std::fill(big.begin() + 1000000, big.begin() + 2000000, 'x');
  write_file(folder / "big.bin", big);
  auto writer = ZipWriter::create(folder / "big.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_file("big.bin", folder / "big.bin", at(1700000000)));
  ASSERT_TRUE(writer->finish());

  auto reader = ZipReader::open(folder / "big.zip");
  ASSERT_TRUE(reader);
  const ZipEntry& entry = reader->entries().at(0);
  EXPECT_EQ(entry.crc32, crc_of(big));
  std::size_t largest = 0;
  // The starting value of a running CRC. The sink feeds each piece into it, so the pieces must
  // arrive in order and without gaps to match crc_of(big).
  uLong crc = crc32_z(0, nullptr, 0);
  const EntrySink sink = [&](std::span<const std::uint8_t> piece) -> std::expected<void, Error> {
    largest = std::max(largest, piece.size());
    crc = crc32_z(crc, piece.data(), piece.size());
    return {};
  };
  ASSERT_TRUE(reader->stream(entry, sink));
  EXPECT_EQ(crc, crc_of(big));
  EXPECT_LE(largest, 65536u);
}

// ===== Reader

struct MethodCase {
  const char* name;
  Method method;
  // Either compress is set and packs sample_content, or it is empty and fixture holds data packed
  // beforehand, with content giving what that unpacks to.
  std::function<Bytes(const Bytes&)> compress;
  std::function<Bytes()> content;  // when the data is a fixture of its own
  Bytes fixture;
  std::uint16_t flags = 0;
};

class ZipMethods : public ::testing::TestWithParam<std::tuple<MethodCase, bool>> {};

TEST_P(ZipMethods, ReadsEntriesOfEachMethod) {
  const auto& [method, from_file] = GetParam();
  const Bytes content = method.content ? method.content() : sample_content();
  const Bytes data = method.compress ? method.compress(content) : method.fixture;
  // The entry in front gives data.bin an offset other than 0. It is read last, to show that
  // reading data.bin did not disturb it.
  const Bytes archive =
      build_zip({stored("first.txt", bytes("before")),
                 raw_entry("data.bin", static_cast<std::uint16_t>(method.method), data, content, method.flags)});

  TempFolder folder{"zip_test"};
  write_file(folder / "methods.zip", archive);
  auto reader = from_file ? ZipReader::open(folder / "methods.zip") : ZipReader::from_bytes(archive);
  ASSERT_TRUE(reader) << reader.error().text();
  auto entry = reader->entry("data.bin");
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)->method, static_cast<std::uint16_t>(method.method));
  EXPECT_EQ((*entry)->crc32, crc_of(content));
  EXPECT_EQ((*entry)->compressed_size, data.size());
  auto read = reader->read(**entry);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, content);
  EXPECT_EQ(text(*reader->read("first.txt")), "before");
}

// Eight methods times two sources, memory and file, make 16 tests. The lzma case sets bit 1 of the
// flags, which for this method says that the stream closes with an end marker, as lzma_data's
// does.
INSTANTIATE_TEST_SUITE_P(
    AllMethods, ZipMethods,
    ::testing::Combine(::testing::Values(MethodCase{"stored", Method::Stored, [](const Bytes& b) { return b; }, {}, {}},
                                     MethodCase{"deflate", Method::Deflate, deflate_data, {}, {}},
                                     MethodCase{"deflate64", Method::Deflate64, {}, deflate64_content, kDeflate64Data},
                                     MethodCase{"bzip2", Method::BZip2, bzip2_data, {}, {}},
                                     MethodCase{"lzma", Method::Lzma, lzma_data, {}, {}, 1 << 1},
                                     MethodCase{"xz", Method::Xz, xz_data, {}, {}},
                                     MethodCase{"zstandard", Method::Zstandard, zstd_data, {}, {}},
                                     MethodCase{"ppmd", Method::Ppmd, {}, ppmd_content, kPpmdData}),
                     ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_file" : "_memory");
    });

TEST(ZipReader, ListsLibarchiveArchivesWithDataDescriptorsLinksAndFolders) {
  TempFolder folder{"zip_test"};
  for (const char* compression : {"deflate", "store"}) {
    SCOPED_TRACE(compression);
    libarchive_zip(folder / "made.zip",
                   {{"Saves/", AE_IFDIR, "", 1700000001, 0755},
                    {"Saves/game.sav", AE_IFREG, text(sample_content()), 1700000001, 0644},
                    {"Saves/link", AE_IFLNK, "game.sav", 1700000001, 0777}},
                   compression);
    auto reader = ZipReader::open(folder / "made.zip");
    ASSERT_TRUE(reader) << reader.error().text();
    const auto& entries = reader->entries();
    ASSERT_EQ(entries.size(), 3u);

    EXPECT_EQ(entries[0].name, "Saves/");
    EXPECT_TRUE(entries[0].is_directory);
    EXPECT_EQ(entries[0].mode, S_IFDIR | 0755u);

    EXPECT_EQ(entries[1].name, "Saves/game.sav");
    EXPECT_FALSE(entries[1].is_directory);
    EXPECT_FALSE(entries[1].is_symlink);
    EXPECT_EQ(entries[1].mode, S_IFREG | 0644u);
    EXPECT_EQ(entries[1].modified, 1700000001);  // the extended timestamp, to the second
    EXPECT_EQ(entries[1].size, sample_content().size());
    EXPECT_EQ(entries[1].crc32, crc_of(sample_content()));
    EXPECT_EQ(*reader->read(entries[1]), sample_content());

    EXPECT_TRUE(entries[2].is_symlink);
    EXPECT_EQ(text(*reader->read(entries[2])), "game.sav");
  }
}

TEST(ZipReader, LooksNamesUpExactly) {
  auto reader = ZipReader::from_bytes(build_zip({stored(".DS_Store", {}), stored("game.rom", bytes("rom")), stored("dir/", {})}));
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  for (const auto& entry : reader->entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{".DS_Store", "game.rom", "dir/"}));
  // stored() leaves the default mode of a regular file, so the folder is recognised here without
  // help from the mode.
  EXPECT_TRUE(reader->entries()[2].is_directory);
  EXPECT_NE(reader->find("game.rom"), nullptr);
  EXPECT_EQ(reader->find("game.ROM"), nullptr);
  auto missing = reader->entry("game.ROM");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "no entry named game.ROM in the zip archive");
  // The trailing slash is part of the name: the entry is "dir/", so "dir" is not found.
  EXPECT_FALSE(reader->read("dir"));
}

TEST(ZipReader, GivesTheRecordedCrcAndRefusesDataThatDoesNotMatchIt) {
  RawEntry entry = stored("game.rom", bytes("good data"));
  // Nine bytes like the original, so the length is right and only the CRC tells them apart.
  // Opening still succeeds; the fault comes to light when the entry is read.
  entry.data = bytes("DAMAGED!!");
  auto reader = ZipReader::from_bytes(build_zip({entry}));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries()[0].crc32, crc_of(bytes("good data")));
  auto read = reader->read("game.rom");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "invalid zip archive: game.rom does not match its CRC-32");
}

TEST(ZipReader, RefusesDataLongerOrShorterThanRecorded) {
  RawEntry longer = stored("longer.bin", bytes("0123456789"));
  // Ten bytes lie in the archive but 4 are recorded; the other entry has 3 and records 10.
  // build_zip takes the compressed size from data, so only the uncompressed size disagrees.
  longer.size = 4;
  RawEntry shorter = stored("shorter.bin", bytes("abc"));
  shorter.size = 10;
  auto reader = ZipReader::from_bytes(build_zip({longer, shorter}));
  ASSERT_TRUE(reader);
  auto read_longer = reader->read("longer.bin");
  ASSERT_FALSE(read_longer);
  EXPECT_EQ(read_longer.error().text(), "invalid zip archive: longer.bin holds more data than recorded");
  auto read_shorter = reader->read("shorter.bin");
  ASSERT_FALSE(read_shorter);
  EXPECT_EQ(read_shorter.error().text(), "invalid zip archive: shorter.bin holds less data than recorded");
}

TEST(ZipReader, RefusesEncryptedAndUnknownMethods) {
  RawEntry encrypted = stored("secret.bin", bytes("xxxx"));
  // Bit 0 of the flags marks an encrypted entry. Neither this nor method 6 keeps the archive from
  // opening; the refusal comes when the entry is read.
  encrypted.flags = 1;
  RawEntry imploded = stored("old.bin", bytes("xxxx"));
  imploded.method = 6;
  auto reader = ZipReader::from_bytes(build_zip({encrypted, imploded}));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->read("secret.bin").error().text(), "secret.bin is encrypted, which is not supported");
  EXPECT_EQ(reader->read("old.bin").error().text(), "old.bin uses compression method 6, which is not supported");
}

TEST(ZipReader, ReadsNamesNotMarkedUtf8AsCodePage437) {
  // 0x81 is ü in code page 437 and cannot begin a UTF-8 sequence, so it is converted to C3 BC. The
  // second name is valid UTF-8 though not marked as such, and is kept. The literals are split
  // because b and e are hex digits and would be taken into the escape.
  RawEntry legacy = stored("\x81" "ber.sav", bytes("x"));
  RawEntry unmarked_utf8 = stored("\xC3\xBC" "ber2.sav", bytes("y"));
  auto reader = ZipReader::from_bytes(build_zip({legacy, unmarked_utf8}));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries()[0].name, "\xC3\xBC" "ber.sav");
  EXPECT_EQ(reader->entries()[1].name, "\xC3\xBC" "ber2.sav");
}

TEST(ZipReader, BrokenArchivesGiveErrors) {
  const Bytes good = build_zip({stored("a.txt", bytes("alpha")), raw_entry("b.txt", 8, deflate_data(sample_content()), sample_content())});
  // Shows that the archive opens before it is damaged, so the failures below come from the damage
  // alone.
  ASSERT_TRUE(ZipReader::from_bytes(good));

  // Any archive cut short loses its end record.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    auto reader = ZipReader::from_bytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_FALSE(reader) << "cut at " << cut;
    EXPECT_TRUE(reader.error().text().starts_with("invalid zip archive: ")) << reader.error().text();
  }

  // The end record is the last 22 bytes. Within it the disk number is at 4, the two entry counts
  // are at 8 and 10, and the directory's offset takes the four bytes from 16.
  const auto end = good.size() - 22;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string error;
  };
  // Byte 19 is the top one of the offset, so 0xF0 puts the directory far behind the end. A count
  // of 3 does not fit the two records there are. The last case finds the directory from the low
  // two bytes of its offset, which is enough while the archive stays below 64 KiB.
  const std::vector<Case> cases = {
      {"not a zip", [](Bytes& b) { b = bytes("just some text that is long enough to search through"); },
       "invalid zip archive: could not find the end of the central directory"},
      {"directory past the end", [&](Bytes& b) { b[end + 19] = 0xF0; }, "invalid zip archive: the central directory lies outside the file"},
      {"entry count wrong", [&](Bytes& b) { b[end + 8] = b[end + 10] = 3; }, "invalid zip archive: the central directory is damaged"},
      {"several disks", [&](Bytes& b) { b[end + 4] = 1; }, "invalid zip archive: archives split over several disks are not supported"},
      {"directory signature", [&](Bytes& b) { b[b[end + 16] | b[end + 17] << 8] = 'X'; }, "invalid zip archive: the central directory is damaged"},
  };
  for (const auto& c : cases) {
    Bytes damaged = good;
    c.damage(damaged);
    auto reader = ZipReader::from_bytes(damaged);
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(reader.error().text(), c.error) << c.name;
  }
}

TEST(ZipReader, DamagedEntriesFailWhenRead) {
  const Bytes content = sample_content();
  const Bytes compressed = deflate_data(content);
  const Bytes good = build_zip({raw_entry("b.txt", 8, compressed, content)});
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string error_start;
  };
  // Stepping back over the end record (22), the fixed part of the central record (46) and the name
  // (5) gives that record's start; 22 further on is the third byte of the compressed size, where
  // 0x10 stands for 1 MiB. The entry's data starts at 30 + 5, behind the local header and name.
  // Overwriting 20 bytes of it may fail as bad deflate data or as a wrong CRC, so the last case
  // accepts any error text.
  const std::vector<Case> cases = {
      {"local header signature", [](Bytes& b) { b[0] = 'X'; }, "invalid zip archive: the local header of b.txt is damaged"},
      // the central directory's compressed size is the one that counts
      {"data past the end", [](Bytes& b) { b[b.size() - 22 - 46 - 5 + 22] = 0x10; },
       "invalid zip archive: the data of b.txt runs past the end of the file"},
      {"compressed bytes", [&](Bytes& b) { std::fill_n(b.begin() + 30 + 5 + 10, 20, 0xFF); }, ""},
  };
  for (const auto& c : cases) {
    Bytes damaged = good;
    c.damage(damaged);
    auto reader = ZipReader::from_bytes(damaged);
    ASSERT_TRUE(reader) << c.name;
    auto read = reader->read("b.txt");
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().text().starts_with(c.error_start)) << c.name << ": " << read.error().text();
  }
}

TEST(ZipReader, OpeningAPathThatIsNoFileFails) {
  TempFolder folder{"zip_test"};
  auto missing = ZipReader::open(folder / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto directory = ZipReader::open(folder.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text(), "Is a directory (os error 21)");
}

// ===== Names

TEST(ZipNames, EnclosedNamesRefuseWhatLeavesTheFolder) {
  // Backslashes count as separators, empty and "." parts vanish, and ".." matters only as a whole
  // part, so "a..b" stays. "./" leaves an empty path, which is not an error.
  const std::pair<std::string, std::string> kept[] = {
      {"a/b.txt", "a/b.txt"}, {"a\\b.txt", "a/b.txt"}, {"./a//b/", "a/b"}, {"dir/", "dir"}, {"./", ""}, {"a..b", "a..b"},
  };
  for (const auto& [name, path] : kept) {
    auto enclosed = enclosed_name(name);
    ASSERT_TRUE(enclosed) << name;
    EXPECT_EQ(*enclosed, path) << name;
  }
  // "a/../b" would end up inside the folder, but it is refused for its ".." part all the same. The
  // last name gets its length explicitly, because a C string would end at the zero byte and read
  // just "a".
  for (const std::string& name : std::vector<std::string>{"../x", "/abs", "\\abs", "a/../../x", "a/../b", "..\\x", "a\\..\\..\\x", std::string("a\0b", 3)}) {
    auto enclosed = enclosed_name(name);
    ASSERT_FALSE(enclosed) << name;
    EXPECT_EQ(enclosed.error().text(), "Refusing zip entry " + name + ": its path leaves the destination folder");
  }
}

TEST(ZipNames, SanitizedNamesDropWhatCouldLeave) {
  // Offending parts are dropped instead of failing the name: "../Cores/x" gives "Cores/x" and ".."
  // gives nothing. A zero byte ends the name, so only "a/b" is left of the nine characters in the
  // fourth case.
  const std::pair<std::string, std::string> cases[] = {
      {"../Cores/x", "Cores/x"},   {"/abs/x", "abs/x"},   {"a\\b\\c", "a/b/c"}, {std::string("a/b\0/../c", 9), "a/b"},
      {"./a//b/", "a/b"},          {"..", ""},            {"Cores/", "Cores"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(sanitized_name(name), expected) << name;
}

// ===== Extraction

TEST(ZipExtraction, ExtractsTheTreeWithItsTimes) {
  TempFolder folder{"zip_test"};
  {
    auto writer = ZipWriter::create(folder / "backup.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("GB/Game.sav", "gb save", at(1700000000)));
    // The backslashes become folders on extraction, and GBA/Deep is made although the archive has
    // no entry for it. The time is even, so two-second steps keep it exactly.
    ASSERT_TRUE(writer->add_bytes("GBA\\Deep\\Other.sav", "gba save", at(1600000000)));
    ASSERT_TRUE(writer->add_directory("Empty", at(1700000000)));
    ASSERT_TRUE(writer->add_bytes("Top.sav", "top", at(1500000000)));
    ASSERT_TRUE(writer->finish());
  }
  auto reader = ZipReader::open(folder / "backup.zip");
  ASSERT_TRUE(reader);
  const fs::path out = folder / "out";
  ASSERT_TRUE(reader->extract_all(out));

  EXPECT_EQ(folder_listing(out), (std::vector<std::string>{"Empty", "GB", "GB/Game.sav", "GBA", "GBA/Deep", "GBA/Deep/Other.sav",
                                                          "Top.sav"}));
  EXPECT_EQ(text(read_file(out / "GBA/Deep/Other.sav")), "gba save");
  struct stat info {};
  ASSERT_EQ(::stat((out / "GBA/Deep/Other.sav").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1600000000);
}

TEST(ZipExtraction, ExtractsIntoAFolderThatHoldsFilesAlready) {
  TempFolder folder{"zip_test"};
  fs::create_directories(folder / "out/GB");
  write_file(folder / "out/GB/Game.sav", bytes("old"));
  write_file(folder / "out/keep.txt", bytes("keep"));
  // An existing regular file is replaced without an error; a link in its place would be refused,
  // as NeverWritesThroughALink checks.
  auto reader = ZipReader::from_bytes(build_zip({stored("GB/Game.sav", bytes("new"))}));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->extract_all(folder / "out"));
  EXPECT_EQ(text(read_file(folder / "out/GB/Game.sav")), "new");
  EXPECT_EQ(text(read_file(folder / "out/keep.txt")), "keep");
}

TEST(ZipExtraction, RefusesNamesThatLeaveTheFolderBeforeWritingAnything) {
  for (const char* evil : {"../x", "/abs/x", "a/../../x", "..\\x", "\\x", "ok/../../x"}) {
    SCOPED_TRACE(evil);
    TempFolder folder{"zip_test"};
    fs::create_directories(folder / "out");
    auto writer = ZipWriter::create(folder / "evil.zip");
    ASSERT_TRUE(writer);
    // This harmless entry comes first, so an empty out folder afterwards shows that the names are
    // checked before the first write.
    ASSERT_TRUE(writer->add_bytes("fine.txt", "fine", at(1700000000)));
    ASSERT_TRUE(writer->add_bytes(evil, "evil", at(1700000000)));
    ASSERT_TRUE(writer->finish());

    auto reader = ZipReader::open(folder / "evil.zip");
    ASSERT_TRUE(reader);
    auto extracted = reader->extract_all(folder / "out");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), std::string("Refusing zip entry ") + evil + ": its path leaves the destination folder");
    EXPECT_TRUE(folder_listing(folder / "out").empty());
    EXPECT_EQ(folder_listing(folder.path()), (std::vector<std::string>{"evil.zip", "out"}));
  }
}

TEST(ZipExtraction, MakesOnlyLinksThatStayInside) {
  struct Case {
    std::string target;
    bool made;
  };
  // Targets are seen from sub, where the link lies. "../outside" would lead to out/outside, still
  // inside, yet it is refused, as are the other targets with a ".." part. "sub/file.txt" names
  // out/sub/sub/file.txt, which does not exist; a link that leads nowhere is made all the same.
  const Case cases[] = {
      {"/etc/passwd", false}, {"../outside", false}, {"sub/../../x", false}, {"sub/..", false},
      {"sub/file.txt", true}, {"file.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TempFolder folder{"zip_test"};
    libarchive_zip(folder / "links.zip", {{"sub/file.txt", AE_IFREG, "inside"}, {"sub/link", AE_IFLNK, c.target, 1700000000, 0777}});
    auto reader = ZipReader::open(folder / "links.zip");
    ASSERT_TRUE(reader);
    auto extracted = reader->extract_all(folder / "out");
    if (c.made) {
      ASSERT_TRUE(extracted) << extracted.error().text();
      EXPECT_EQ(fs::read_symlink(folder / "out/sub/link"), c.target);
    } else {
      ASSERT_FALSE(extracted);
      EXPECT_EQ(extracted.error().text(), "Refusing zip entry sub/link: it links to " + c.target + ", outside the folder");
      // The archive lists sub/file.txt before the link, so a missing sub shows that link targets
      // are checked before anything is written.
      EXPECT_FALSE(fs::exists(folder / "out/sub"));
    }
  }
}

TEST(ZipExtraction, NeverWritesThroughALink) {
  struct Case {
    const char* name;
    std::vector<ArchiveItem> items;
    std::string refused;
  };
  // The first two cases meet the links placed in out below. In the other two the archive brings
  // the link itself: with s leading to d, s/evil.txt would land in d, so a look at the folder
  // before the extraction would not be enough.
  const std::vector<Case> cases = {
      {"a link already in the folder, as a parent", {{"outside_link/x.txt", AE_IFREG, "evil"}}, "outside_link/x.txt"},
      {"a link already in the folder, as the file", {{"file_link", AE_IFREG, "evil"}}, "file_link"},
      {"a link from the archive, then a file below it",
       {{"d/", AE_IFDIR, ""}, {"s", AE_IFLNK, "d", 1700000000, 0777}, {"s/evil.txt", AE_IFREG, "evil"}}, "s/evil.txt"},
      {"a link from the archive, then a file of its name", {{"s", AE_IFLNK, "d", 1700000000, 0777}, {"s", AE_IFREG, "evil"}}, "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder{"zip_test"};
    fs::create_directories(folder / "outside");
    write_file(folder / "outside/target.txt", bytes("precious"));
    fs::create_directories(folder / "out");
    fs::create_directory_symlink(folder / "outside", folder / "out/outside_link");
    fs::create_symlink(folder / "outside/target.txt", folder / "out/file_link");
    libarchive_zip(folder / "links.zip", c.items);

    auto reader = ZipReader::open(folder / "links.zip");
    ASSERT_TRUE(reader);
    auto extracted = reader->extract_all(folder / "out");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "Refusing zip entry " + c.refused + ": a symbolic link is in its way");
    EXPECT_EQ(folder_listing(folder / "outside"), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(text(read_file(folder / "outside/target.txt")), "precious");
    EXPECT_FALSE(fs::exists(folder / "out/d/evil.txt"));
  }
}

TEST(ZipExtraction, SkipsWhatTheFilterDrops) {
  TempFolder folder{"zip_test"};
  // Unfiltered, the first entry would make the whole extraction fail. Success here shows that the
  // names of entries the filter drops are not held against the archive.
  auto reader = ZipReader::from_bytes(build_zip({stored("../evil.txt", bytes("evil")), stored("Cores/a.bin", bytes("a")),
                                                 stored("README.txt", bytes("r"))}));
  ASSERT_TRUE(reader);
  const auto only_cores = [](const ZipEntry& entry) { return entry.name.starts_with("Cores/"); };
  ASSERT_TRUE(reader->extract_all(folder / "out", only_cores));
  EXPECT_EQ(folder_listing(folder / "out"), (std::vector<std::string>{"Cores", "Cores/a.bin"}));
}

TEST(ZipExtraction, ADamagedEntryStopsTheExtractionAndLeavesNoPartialFile) {
  TempFolder folder{"zip_test"};
  RawEntry damaged = stored("b.txt", bytes("good data"));
  damaged.data = bytes("DAMAGED!!");
  auto reader = ZipReader::from_bytes(build_zip({stored("a.txt", bytes("a")), damaged}));
  ASSERT_TRUE(reader);
  auto extracted = reader->extract_all(folder / "out");
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().text(), "invalid zip archive: b.txt does not match its CRC-32");
  // a.txt was done before the fault and stays. The CRC can be judged only after the last byte of
  // b.txt, so anything written of it by then must not remain.
  EXPECT_EQ(folder_listing(folder / "out"), std::vector<std::string>{"a.txt"});
}

TEST(ZipExtraction, ExtractZipFileNamesTheArchiveOnFailure) {
  TempFolder folder{"zip_test"};
  write_file(folder / "evil.zip", build_zip({stored("../x", bytes("evil"))}));
  auto evil = extract_zip_file(folder / "evil.zip", folder / "out");
  ASSERT_FALSE(evil);
  EXPECT_EQ(evil.error().text(), "Failed to extract " + (folder / "evil.zip").string());
  ASSERT_NE(evil.error().cause(), nullptr);
  EXPECT_EQ(evil.error().cause()->text(), "Refusing zip entry ../x: its path leaves the destination folder");
  EXPECT_FALSE(fs::exists(folder / "x"));

  write_file(folder / "text.zip", bytes("not a zip at all, just some words"));
  // A file that is no zip archive is reported differently: the reader's error comes back as it is,
  // without the "Failed to extract" text around it.
  auto not_zip = extract_zip_file(folder / "text.zip", folder / "out2");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().text(), "invalid zip archive: could not find the end of the central directory");

  write_file(folder / "good.zip", build_zip({stored("a/b.txt", bytes("b"))}));
  ASSERT_TRUE(extract_zip_file(folder / "good.zip", folder / "out3"));
  EXPECT_EQ(text(read_file(folder / "out3/a/b.txt")), "b");
}

TEST(ZipExtraction, ExtractToFileWritesOneEntry) {
  TempFolder folder{"zip_test"};
  RawEntry damaged = stored("bad.bin", bytes("good data"));
  damaged.data = bytes("DAMAGED!!");
  auto reader = ZipReader::from_bytes(build_zip({raw_entry("good.bin", 8, deflate_data(sample_content()), sample_content()), damaged}));
  ASSERT_TRUE(reader);

  ASSERT_TRUE(reader->extract_to_file(*reader->find("good.bin"), folder / "good.out"));
  EXPECT_EQ(read_file(folder / "good.out"), sample_content());

  auto bad = reader->extract_to_file(*reader->find("bad.bin"), folder / "bad.out");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(fs::exists(folder / "bad.out"));

  write_file(folder / "precious.txt", bytes("precious"));
  fs::create_symlink(folder / "precious.txt", folder / "link.out");
  // The same rule as in extract_all: a link at the target path is refused instead of followed, so
  // the file behind it keeps its content.
  auto through = reader->extract_to_file(*reader->find("good.bin"), folder / "link.out");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().text(), "Refusing zip entry good.bin: a symbolic link is in its way");
  EXPECT_EQ(text(read_file(folder / "precious.txt")), "precious");
}

}  // namespace
}  // namespace tessary::zip
