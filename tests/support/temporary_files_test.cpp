/*
 * Checks the names given to temporary files, the life of a temporary folder and the clearing of
 * leftovers from earlier runs. Cleaning depends on both name and age, so its test builds a small
 * tree, sets the modified times by hand and then compares what is left with a table.
 */
#include "support/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::path_present;
using testing::write_file;

// Leaves the access time alone, drops fractions of a second and, for a symbolic link, changes the
// link itself rather than its target.
void set_modified(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(TemporaryName, IsHiddenRecognisableAndUnique) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) names.insert(temporary_name());
  EXPECT_EQ(names.size(), 50u);
  for (const auto& name : names) {
    EXPECT_TRUE(is_temporary_name(name)) << name;
    // Without a tag, a name is the prefix and 12 more characters; a tag goes between the two,
    // followed by a dash.
    EXPECT_EQ(name.size(), kTemporaryPrefix.size() + 12) << name;
  }
  EXPECT_TRUE(temporary_name("zip_install").starts_with(".tessary-tmp-zip_install-"));
  // Near misses: no leading dot, another ending, or a different word after .tessary-.
  for (const char* other : {"game.sav", ".game.sav.tmp", "tessary-tmp-x", ".tessary-save-backup__1.zip"}) {
    EXPECT_FALSE(is_temporary_name(other)) << other;
  }
}

TEST(TemporaryFolder, IsPrivateAndGoesWithItsContent) {
  TempFolder parent("temporary_files");
  // Declared outside the block so that the path can be checked after the folder object is gone.
  fs::path made;
  {
    auto folder = TemporaryFolder::create(parent.path(), "unzip");
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    made = folder->path();
    EXPECT_TRUE(is_temporary_name(made.filename().string()));
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A file in a subfolder means that removal has to be recursive.
    write_file(made / "a" / "b.bin", "x");
  }
  EXPECT_FALSE(path_present(made));
}

TEST(RemoveStaleTemporaries, RemovesOnlyOurOwnThatAreOlderThanTheRun) {
  TempFolder card("temporary_files");
  const auto before = run_started() - std::chrono::minutes(5);
  // set_modified cuts to whole seconds, so a file stamped at 10.9 would get 10 and look older than
  // a run begun at 10.8. Five seconds ahead avoids that.
  const auto now = std::chrono::system_clock::now() + std::chrono::seconds(5);
  // An entry goes only if it has a temporary name and an old time: the BBBBBBBBBBBB file fails on
  // age, the two game.sav files on name.
  struct Case {
    const char* path;
    bool stale_time;
    bool removed;
  } cases[] = {
      {"Saves/gb/.tessary-tmp-AAAAAAAAAAAA", true, true},
      {"Saves/gb/.tessary-tmp-BBBBBBBBBBBB", false, false},  // a write of this run
      {"Assets/.tessary-tmp-zip-CCCCCCCCCCCC/Cores/x.bin", true, true},
      {"Saves/gb/game.sav", true, false},
      {"Saves/gb/.game.sav.tmp", true, false},
  };
  for (const auto& c : cases) write_file(card.path() / c.path, "x");
  for (const auto& c : cases) set_modified(card.path() / c.path, c.stale_time ? before : now);
  // Creating Cores inside this folder renewed its modified time, so the old time has to be set
  // after all files are written.
  set_modified(card.path() / "Assets/.tessary-tmp-zip-CCCCCCCCCCCC", before);
  // Without the recursive flag the old file one level down, in gb, is neither removed nor counted.
  EXPECT_EQ(remove_stale_temporaries(card.path() / "Saves", false), 0u) << "only the folder itself";
  // The count is 2: the old file in Saves/gb, and the zip folder, which counts once together with
  // its content.
  EXPECT_EQ(remove_stale_temporaries(card.path(), true), 2u);
  for (const auto& c : cases) EXPECT_EQ(path_present(card.path() / c.path), !c.removed) << c.path;
  EXPECT_FALSE(path_present(card.path() / "Assets/.tessary-tmp-zip-CCCCCCCCCCCC"));
}

}  // namespace
}  // namespace tessary
