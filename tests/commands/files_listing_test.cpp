/*
 * Checks the commands that look for files: the recursive walk, the one-level listings and the
 * search for junk files. The tests lay out a tree with hidden names, links and unusual endings,
 * run a command and compare its reply, sorted where the order may vary. The walk and the listings
 * follow different rules for hidden folders and for a path that is a file, so expectations for one
 * do not carry over to the other.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/files_test_fixture.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

// Walk and listing orders follow the file system; compare as sets.
std::vector<std::string> sorted(const ojson& reply) {
  // The conversion throws unless the reply is an array of strings. Duplicates survive the sort, so
  // an entry listed twice fails the comparison.
  std::vector<std::string> items = reply.get<std::vector<std::string>>();
  std::sort(items.begin(), items.end());
  return items;
}

using Items = std::vector<std::string>;

class ListingTest : public FilesTest {
 protected:
  // Each entry probes one rule: an upper-case ending, a name without a dot, a hidden file, a
  // visible file in a hidden folder, an empty folder, and links to a folder and to a file.
  ListingTest() {
    write("card/Assets/gb/common/b.PAL", "b");
    write("card/Assets/gb/common/json", "no dot");
    write("card/Assets/gb/.hidden.pal", "hidden");
    write("card/Assets/.shadow/seen.pal", "in a hidden folder");
    fs::create_directories(card / "Assets/empty");
    fs::create_directory_symlink(card / "Cores", card / "Assets/cores-link");
    fs::create_symlink(card / "Assets/gb/common/a.pal", card / "Assets/gb/a-link.pal");
  }
};

TEST_F(ListingTest, WalkListsFilesRelativeToTheWalkedFolder) {
  // The walk enters the hidden folder .shadow, but leaves out the hidden file and both links.
  const Items assets = {"/.shadow/seen.pal", "/gb/common/a.pal", "/gb/common/b.PAL", "/gb/common/json"};
  EXPECT_EQ(sorted(ok("walkdir_list_files", {{"path", "Assets"}, {"extensions", json::array()}})), assets);
  EXPECT_EQ(sorted(ok("walkdir_list_files", {{"path", "\\/Assets"}, {"extensions", json::array()}})), assets);
  EXPECT_EQ(sorted(ok("walkdir_list_files", {{"path", "Assets"}, {"extensions", json::array()}, {"offPocket", nullptr}})),
            assets);

  // From the card's root the items have no leading slash, while those under a named folder start
  // with one.
  const Items whole = sorted(ok("walkdir_list_files", {{"path", ""}, {"extensions", json::array()}}));
  EXPECT_TRUE(std::find(whole.begin(), whole.end(), "Assets/gb/common/a.pal") != whole.end());
  EXPECT_TRUE(std::find(whole.begin(), whole.end(), "Analogue_Pocket.json") != whole.end());
}

TEST_F(ListingTest, WalkFiltersByExactEndings) {
  struct Case {
    json extensions;
    Items items;
  };
  // An item passes when it ends with one of the given texts, case included, so "json" finds a file
  // without a dot. .hidden.pal and a-link.pal end in .pal and are still left out.
  const std::vector<Case> cases = {
      {{".pal"}, {"/.shadow/seen.pal", "/gb/common/a.pal"}},
      {{".PAL"}, {"/gb/common/b.PAL"}},
      {{"json"}, {"/gb/common/json"}},
      {{".sav", "b.PAL"}, {"/gb/common/b.PAL"}},
      {{".zip"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted(ok("walkdir_list_files", {{"path", "Assets"}, {"extensions", c.extensions}})), c.items)
        << c.extensions.dump();
  }
}

TEST_F(ListingTest, WalkOfAMissingFolderOrAFileIsEmpty) {
  for (const char* path : {"Nothing", "Saves/gb/x.sav"}) {
    EXPECT_EQ(ok("walkdir_list_files", {{"path", path}, {"extensions", json::array()}}), ojson::array()) << path;
  }
}

TEST_F(ListingTest, WalkOffTheCardTakesAnAbsoluteFolder) {
  write("outside/deep/more.txt", "more");
  EXPECT_EQ(sorted(ok("walkdir_list_files",
                      {{"path", outside.string()}, {"extensions", {".txt"}}, {"offPocket", true}})),
            (Items{"/deep/more.txt", "/secret.txt"}));
  EXPECT_EQ(error("walkdir_list_files", {{"path", "outside"}, {"extensions", json::array()}, {"offPocket", true}}),
            R"(Path "outside" is not absolute)");
}

TEST_F(ListingTest, WalkKeepsAFolderNameThatRepeatsTheRootText) {
  // card/tmp/.../card/y.sav: the walked folder's own text appears again below it.
  const fs::path mirror = card / card.relative_path();
  write(fs::relative(mirror / "y.sav", base).string(), "y");
  // With card at /tmp/t/card the file is /tmp/t/card/tmp/t/card/y.sav. Cutting the root text once
  // from the front leaves /tmp/t/card/y.sav; cutting each occurrence would leave /y.sav.
  EXPECT_EQ(ok("walkdir_list_files", {{"path", card.string()}, {"extensions", {"y.sav"}}, {"offPocket", true}}),
            ojson::array({card.string() + "/y.sav"}));
}

TEST_F(ListingTest, WalkEndsQuietlyAtAFolderItCannotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  write("card/Locked/inner/x.sav", "x");
  fs::permissions(card / "Locked/inner", fs::perms::none);
  const auto items = ok("walkdir_list_files", {{"path", "Locked"}, {"extensions", json::array()}});
  // Access is restored before the check so that the test tree can be deleted afterwards.
  fs::permissions(card / "Locked/inner", fs::perms::owner_all);
  EXPECT_EQ(items, ojson::array());
}

TEST_F(ListingTest, ListsOneLevelWithoutHiddenNamesOrLinks) {
  EXPECT_EQ(sorted(ok("list_files", {{"path", "Assets/gb"}})), Items{});
  EXPECT_EQ(sorted(ok("list_folders", {{"path", "Assets/gb"}})), Items{"common"});
  EXPECT_EQ(sorted(ok("list_files", {{"path", "Assets/gb/common"}})), (Items{"a.pal", "b.PAL", "json"}));
  EXPECT_EQ(sorted(ok("list_folders", {{"path", "Assets/gb/common"}})), Items{});
  // .shadow is missing here although the walk enters it, and so is the link to Cores.
  EXPECT_EQ(sorted(ok("list_folders", {{"path", "Assets"}})), (Items{"empty", "gb"}));
  EXPECT_EQ(sorted(ok("list_folders", {{"path", ""}})), (Items{"Assets", "Cores", "Saves"}));
  EXPECT_EQ(sorted(ok("list_files", {{"path", ""}})), Items{"Analogue_Pocket.json"});
}

TEST_F(ListingTest, ListingAMissingFolderIsEmptyAndAFileIsAnError) {
  for (const char* command : {"list_files", "list_folders"}) {
    EXPECT_EQ(ok(command, {{"path", "Nothing/here"}}), ojson::array()) << command;
    // The walk answers this same path with an empty list instead of an error.
    EXPECT_EQ(error(command, {{"path", "Saves/gb/x.sav"}}), "Not a directory (os error 20)") << command;
  }
}

TEST_F(FilesTest, FindsJunkFilesAnywhereOnTheCard) {
  write("card/Saves/gb/._x.sav", "companion");
  write("card/Cores/.DS_Store", "ds");
  write("card/Assets/._folder/._inner", "inner");
  write("card/Assets/._", "two characters");
  write("card/Assets/.ds_store", "other case");
  write("card/Assets/.DS_Store.bak", "longer");
  write("card/Assets/_.x", "underscore first");
  fs::create_symlink(card / "Cores/.DS_Store", card / "Saves/.DS_Store");

  // A match is a file whose name starts with "._", even when nothing follows, or is exactly
  // .DS_Store. ._folder is searched but not listed itself, and the link in Saves is left out.
  std::vector<std::string> expected = {
      (card / "Saves/gb/._x.sav").string(),
      (card / "Cores/.DS_Store").string(),
      (card / "Assets/._folder/._inner").string(),
      (card / "Assets/._").string(),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted(ok("find_cleanable_files", {{"path", ""}})), expected);
  EXPECT_EQ(sorted(ok("find_cleanable_files", {{"path", "Saves"}})), Items{(card / "Saves/gb/._x.sav").string()});
  EXPECT_EQ(ok("find_cleanable_files", {{"path", "Nothing"}}), ojson::array());
  // The command reports the files and leaves them in place.
  EXPECT_TRUE(present("card/Cores/.DS_Store"));
}

}  // namespace
}  // namespace tessary::testing
