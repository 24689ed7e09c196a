/*
 * Checks MD5, CRC-32 and SHA-256 against fixed answers, then checks that digests of files agree
 * with digests of the same bytes in memory. One table of vectors serves the memory and the file
 * tests; SHA-256 is checked in memory only. The fixture writes the files into its own temp folder,
 * and paths that cannot be read must give the system's error text.
 */
#include "support/digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary::digest {
namespace {

namespace fs = std::filesystem;

class DigestFiles : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before a caller digests the file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Must stay above dir_, whose initialiser reads it.
  tessary::testing::TempFolder folder_{"digest_test"};
  fs::path dir_ = folder_.path();
};

struct Vector {
  std::string input;
  const char* md5;
  uint32_t crc;
  const char* sha256;
};

const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", 0x00000000,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", 0x352441C2,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"123456789", "25f9e794323b453885f5181f1b624d0b", 0xCBF43926,
     "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
    {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6", 0x414FA339,
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
};

TEST(Digest, KnownVectorsInMemory) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(md5_hex(v.input), v.md5) << v.input;
    EXPECT_EQ(crc32(v.input), v.crc) << v.input;
    EXPECT_EQ(sha256_hex(v.input), v.sha256) << v.input;
  }
}

TEST(Digest, CrcContinuesAcrossPieces) {
  // The second argument is the CRC so far, so "12345" followed by "6789" gives the value the table
  // holds for "123456789".
  EXPECT_EQ(crc32("6789", crc32("12345")), 0xCBF43926u);
}

TEST(Digest, HexIsLowerCaseHighNibbleFirst) {
  // 0x0f shows that a leading zero is kept, 0xa5 that the high half comes first.
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa5ff");
}

TEST_F(DigestFiles, KnownVectorsFromFiles) {
  int n = 0;
  for (const auto& v : kVectors) {
    const fs::path path = write("v" + std::to_string(n++), v.input);
    EXPECT_EQ(md5_file_hex(path).value(), v.md5) << v.input;
    EXPECT_EQ(crc32_file(path).value(), v.crc) << v.input;
  }
}

// Sizes around chunk boundaries must digest the same as the bytes in memory.
TEST_F(DigestFiles, FilesSpanningManyChunksMatchTheInMemoryDigest) {
  // The second size leaves one byte after 256 KiB; the third is twelve times 256 KiB and 17 bytes
  // over.
  for (size_t size : {size_t{256 * 1024}, size_t{256 * 1024 + 1}, size_t{3 * 1024 * 1024 + 17}}) {
    std::string content(size, '\0');
    // Uneven content makes a chunk that is skipped, repeated or read out of order change the
    // digest; byte 1, for example, is 324027 cut to its low eight bits, 187.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    const fs::path path = write("big", content);
    EXPECT_EQ(md5_file_hex(path).value(), md5_hex(content)) << size;
    EXPECT_EQ(crc32_file(path).value(), crc32(content)) << size;
  }
}

TEST_F(DigestFiles, UnreadableFilesGiveTheSystemError) {
  const auto missing = md5_file_hex(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // Linux lets a folder be opened read-only and fails the read with EISDIR, 21, so checking the
  // open alone would not give this error.
  const auto folder = crc32_file(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tessary::digest
