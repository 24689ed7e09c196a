/*
 * Checks the commands that report sizes, modification times and checksums of files. The tests give
 * fixture files known contents and times, call a command through the table, and compare the reply
 * exactly. Some also read the hash cache or the captured error output, to see what a call leaves
 * behind besides its reply.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "commands/files_test_fixture.h"
#include "fakes/settled_hash_cache.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

// Sets the access time and the modification time to the same moment. A failed ASSERT here ends
// this helper but not the test that called it.
void set_mtime(const fs::path& path, time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FilesTest, FolderSizeSumsTheFilesAtEveryDepth) {
  write("outside/sizes/a.bin", std::string(100, 'a'));
  write("outside/sizes/deep/er/b.bin", std::string(23, 'b'));
  fs::create_directories(outside / "sizes/empty");
  fs::create_symlink(outside / "secret.txt", outside / "sizes/link-to-file");  // 6 bytes
  fs::create_directory_symlink(outside, outside / "sizes/deep/link-to-folder");
  // 100 + 23 bytes for the two files and 6 for the target of the file link make 129. The folder
  // link adds nothing; following it would count secret.txt again and lead back into sizes, which
  // lies inside outside.
  EXPECT_EQ(ok("get_folder_size", {{"folder", (outside / "sizes").string()}}), 129);

  // An empty folder, a missing one and a path that is a file give 0 and not an error; a relative
  // path is refused.
  for (const fs::path& folder : {outside / "sizes/empty", outside / "missing", outside / "secret.txt"}) {
    EXPECT_EQ(ok("get_folder_size", {{"folder", folder.string()}}), 0) << folder;
  }
  EXPECT_EQ(error("get_folder_size", {{"folder", "card"}}), R"(Path "card" is not absolute)");
}

TEST(FolderSizeJson, IsExactUpTo64BitsAndTheNearestDoubleBeyond) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(folder_size_json(0).dump(), "0");
  EXPECT_EQ(folder_size_json(max).dump(), "18446744073709551615");
  // Twice the maximum is 2^65 - 2. Doubles just below 2^65 lie 4096 apart, so the nearest one is
  // 2^65 itself.
  const unsigned __int128 beyond = static_cast<unsigned __int128>(max) * 2;
  EXPECT_EQ(folder_size_json(beyond).get<double>(), std::ldexp(1.0, 65));
}

TEST_F(FilesTest, MtimesComeInInputOrderWithNullsForFailures) {
  // The 0.9 seconds must be dropped, not rounded up: the reply below expects 1700000000.
  set_mtime(card / "Saves/gb/x.sav", 1700000000, 900000000);
  set_mtime(card / "Cores/a.b/core.json", 1600000000);
  const std::string missing = (card / "Saves/missing.sav").string();

  ::testing::internal::CaptureStderr();
  const auto reply = ok("find_mtime_for_files", {{"fullFilePaths",
                                                  {(card / "Saves/gb/x.sav").string(), missing,
                                                   (card / "Cores/a.b/core.json").string()}}});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // The missing file keeps its place in the list as a null, so replies can be matched to paths by
  // index.
  EXPECT_EQ(reply, ojson({1700000000, nullptr, 1600000000}));
  EXPECT_EQ(printed, "Error processing " + missing + ": No such file or directory (os error 2)\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ok("find_mtime_for_files", {{"fullFilePaths", json::array()}}), ojson::array());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FilesTest, ManyMtimesKeepTheirOrder) {
  json paths = json::array();
  ojson expected = ojson::array();
  // Each file gets its own time, so two swapped answers among the 150 would show.
  for (int i = 0; i < 150; ++i) {
    const std::string name = "card/Many/" + std::to_string(i);
    write(name, "");
    set_mtime(base / name, 1000000 + i);
    paths.push_back((base / name).string());
    expected.push_back(1000000 + i);
  }
  EXPECT_EQ(ok("find_mtime_for_files", {{"fullFilePaths", paths}}), expected);
  // Unlike a missing file, one relative path fails the whole call, even after a valid first path.
  EXPECT_EQ(error("find_mtime_for_files", {{"fullFilePaths", {(card / "Saves").string(), "Saves"}}}),
            R"(Path "Saves" is not absolute)");
}

TEST_F(FilesTest, FileMetadataGivesTheTimeAndTheCrc32AsNumbers) {
  // The command context and the fixture must share one cache, or the size check below would look
  // at a cache the command did not use.
  ctx.hash_cache = hash_cache = settled_hash_cache();
  write("card/Assets/gb/game.gb", "123456789");
  set_mtime(card / "Assets/gb/game.gb", 1700000000, 999999999);
  // 3421780262 is 0xCBF43926, the well-known CRC-32 check value for the text 123456789. Comparing
  // the dumped text also fixes the key order and that both values are plain numbers.
  EXPECT_EQ(ok("get_file_metadata", {{"filePath", "Assets/gb/game.gb"}}).dump(),
            R"({"timestamp_secs":1700000000,"crc32":3421780262})");
  EXPECT_EQ(hash_cache->read()->crc32_cache.size(), 1u);
  EXPECT_EQ(ok("get_file_metadata_mtime_only", {{"filePath", "Assets/gb/game.gb"}}), 1700000000);
}

TEST_F(FilesTest, FileMetadataOfAMissingFileIsAnError) {
  for (const char* command : {"get_file_metadata", "get_file_metadata_mtime_only"}) {
    EXPECT_EQ(error(command, {{"filePath", "Saves/missing.sav"}}), "No such file or directory (os error 2)");
  }
  // A failed lookup must not leave an entry in the cache.
  EXPECT_TRUE(hash_cache->read()->crc32_cache.empty());
}

TEST_F(FilesTest, FileMetadataBefore1970IsAnError) {
  // Ten seconds before the Unix epoch, which the command reports as an error and not as a negative
  // number.
  set_mtime(card / "Saves/gb/x.sav", -10);
  EXPECT_EQ(error("get_file_metadata", {{"filePath", "Saves/gb/x.sav"}}), "second time provided was later than self");
  EXPECT_TRUE(hash_cache->read()->crc32_cache.empty());
}

}  // namespace
}  // namespace tessary::testing
