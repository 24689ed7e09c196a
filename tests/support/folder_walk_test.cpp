/*
 * Runs walk_folder over small trees in a temp folder and records what its callback receives. The
 * helper walked() turns each entry into a line of text and sorts the lines, because a folder
 * listing has no fixed order; the test of the order keeps its own unsorted list. The value the
 * callback returns steers the walk: go on, skip a folder's content or stop.
 */
#include "support/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// Without a default case, compiler warnings can point out a kind added later; "?" is left for
// values outside the enumerators.
std::string kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::File: return "file";
    case EntryKind::Folder: return "folder";
    case EntryKind::Link: return "link";
    case EntryKind::Other: return "other";
  }
  return "?";
}

// "kind path-below-root" of every entry met.
std::vector<std::string> walked(const fs::path& root, const std::function<WalkStep(const WalkEntry&)>& step = {}) {
  std::vector<std::string> seen;
  const std::string prefix = root.native();
  walk_folder(root, [&](const WalkEntry& entry) {
    EXPECT_TRUE(entry.path.starts_with(prefix));
    EXPECT_TRUE(entry.path.ends_with(entry.name));
    // Only the part after the root is kept: below "/t/a", the folder "/t/a/b" becomes "folder /b".
    // It is recorded before `step` runs, so an entry that skips or stops is still listed.
    seen.push_back(kind_name(entry.kind) + " " + std::string(entry.path.substr(prefix.size())));
    // An empty std::function tests false, so without a `step` the walk goes on to the end.
    return step ? step(entry) : WalkStep::Continue;
  });
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(WalkFolder, MeetsEveryEntryWithItsKindWithoutFollowingLinks) {
  TempFolder root("folder_walk");
  write_file(root.path() / "a/b/c.sav", "x");
  write_file(root.path() / "a/.hidden/d.sav", "x");
  write_file(root.path() / "outside/e.sav", "x");
  fs::create_directory(root.path() / "empty");
  // If the link were followed, e.sav would turn up below it.
  fs::create_directory_symlink(root.path() / "outside", root.path() / "a/link");
  ::mkfifo((root.path() / "pipe").c_str(), 0600);
  const fs::path walk_root = root.path() / "a";
  EXPECT_EQ(walked(walk_root), (std::vector<std::string>{"file /.hidden/d.sav", "file /b/c.sav", "folder /.hidden",
                                                         "folder /b", "link /link"}));
  // A root that ends with a separator gets none added.
  EXPECT_EQ(walked(root.path().native() + "/").size(), 10u);
  // The ten are a, b, c.sav, .hidden, d.sav, link, outside, e.sav, empty and pipe. "file
  // a/.hidden/d.sav" sorts first, with no slash before the a because the root's own was cut off
  // with it.
  EXPECT_TRUE(walked(root.path().native() + "/")[0].starts_with("file a/"));
}

TEST(WalkFolder, ContentOfAFolderComesRightAfterIt) {
  TempFolder root("folder_walk");
  for (const char* file : {"x/1", "x/y/2", "z/3"}) write_file(root.path() / file, "");
  std::vector<std::string> order;
  walk_folder(root.path(), [&](const WalkEntry& entry) {
    order.push_back(std::string(entry.path.substr(root.path().native().size())));
    return WalkStep::Continue;
  });
  // A path that was not met gives order.size(), a position after all others.
  const auto at = [&](const std::string& path) { return std::find(order.begin(), order.end(), path) - order.begin(); };
  // Three files and the folders x, x/y and z.
  ASSERT_EQ(order.size(), 6u);
  EXPECT_LT(at("/x"), at("/x/1"));
  EXPECT_LT(at("/x/y"), at("/x/y/2"));
  // Everything of x before z or everything of z before x.
  EXPECT_TRUE((at("/x/y/2") < at("/z")) || (at("/z/3") < at("/x")));
}

TEST(WalkFolder, StepsSkipAFolderOrStopTheWalk) {
  TempFolder root("folder_walk");
  for (const char* file : {"skip/1", "keep/2"}) write_file(root.path() / file, "");
  const auto skipped = walked(root.path(), [](const WalkEntry& entry) {
    return entry.name == "skip" ? WalkStep::SkipFolder : WalkStep::Continue;
  });
  // The skipped folder is itself reported; only its content is left out.
  EXPECT_EQ(skipped, (std::vector<std::string>{"file /keep/2", "folder /keep", "folder /skip"}));
  EXPECT_EQ(walked(root.path(), [](const WalkEntry&) { return WalkStep::Stop; }).size(), 1u);
}

TEST(WalkFolder, AMissingRootOrAFileRootMeetsNothing) {
  TempFolder root("folder_walk");
  write_file(root.path() / "file", "x");
  EXPECT_TRUE(walked(root.path() / "missing").empty());
  EXPECT_TRUE(walked(root.path() / "file").empty());
}

TEST(WalkFolder, ManyEntriesInOneFolderSpanSeveralListingBuffers) {
  TempFolder root("folder_walk");
  // The names alone come to 97,890 bytes. An entry lost or repeated between two reads of the
  // listing would change the count.
  for (int i = 0; i < 3000; ++i) write_file(root.path() / ("file_with_a_rather_long_name_" + std::to_string(i)), "");
  EXPECT_EQ(walked(root.path()).size(), 3000u);
}

}  // namespace
}  // namespace tessary
