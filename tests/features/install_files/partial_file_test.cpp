#include "features/install_files/partial_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

uint32_t crc_of(const std::string& bytes, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Past the size where the disk is flushed beside the writer: the file in
// place is the whole of what was appended, and nothing else stays beside it.
TEST(PartialFile, ALargeFileFlushedAsItComesIsCommittedWhole) {
  TempFolder folder("partial_file");
  const fs::path target = folder.path() / "big.bin";
  auto partial = PartialFile::create_beside(target);
  ASSERT_TRUE(partial.has_value());
  std::string block(1 << 20, '\0');
  uint32_t crc = 0;
  for (int i = 0; i < 80; ++i) {
    for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i * 7 + j / 4096);
    ASSERT_TRUE(partial->append(block).has_value());
    crc = crc_of(block, crc);
  }
  ASSERT_TRUE(std::move(*partial).commit().has_value());
  EXPECT_EQ(fs::file_size(target), 80u << 20);
  EXPECT_EQ(crc_of(testing::read_file(target)), crc);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tessary
