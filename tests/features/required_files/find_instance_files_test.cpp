/*
 * Checks the recursive search for instance JSON files, with and without alternates, on a small
 * tree holding names that must be left out.
 */
#include "features/required_files/find_instance_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "card_fixture.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

class InstanceWalkTest : public ::testing::Test {
 protected:
  InstanceWalkTest() {
    for (const char* file : {"a.json", ".b.json", "c.JSON", "d.txt", ".git/x.json", "sub/e.json", "sub/deeper/f.json",
                             "_alternatives/g.json", "_alternatives_old/h.json", ".json"}) {
      card.write(std::string("core/") + file, "{}");
    }
    // Neither the folder x.json nor the files reached through the link may be listed: only real
    // files count, and links to folders are not followed.
    fs::create_directories(card.root() / "core/x.json");
    fs::create_symlink(card.root() / "core/sub", card.root() / "core/link");
  }

  std::vector<std::string> walk(bool alternates) {
    std::vector<std::string> relative;
    for (const fs::path& path : required_files::walk_instance_files(card.root() / "core", alternates)) {
      relative.push_back(fs::relative(path, card.root() / "core").string());
    }
    return relative;
  }

  testing::TempCard card;
};

TEST_F(InstanceWalkTest, FindsJsonFilesOutsideHiddenAndAlternateFolders) {
  // The suffix is case-sensitive, so c.JSON is out, and dot names are hidden. The order is part of
  // the expectation: deeper sorts before e.json.
  EXPECT_EQ(walk(false), (std::vector<std::string>{"a.json", "sub/deeper/f.json", "sub/e.json"}));
  // Both folders beginning with _alternatives appear only with the flag.
  EXPECT_EQ(walk(true), (std::vector<std::string>{"_alternatives/g.json", "_alternatives_old/h.json", "a.json",
                                                  "sub/deeper/f.json", "sub/e.json"}));
}

TEST_F(InstanceWalkTest, AMissingFolderGivesNothing) {
  EXPECT_TRUE(required_files::walk_instance_files(card.root() / "nowhere", true).empty());
}

}  // namespace
}  // namespace tessary
