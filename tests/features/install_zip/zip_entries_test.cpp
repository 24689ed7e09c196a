/*
 * Checks how names from a zip are matched against the card: whether a target is there already,
 * which files share a name, which folders hold a chosen core.json, and which names become relative
 * paths at all. The first two groups work on the fixture's card on disk; the other two take plain
 * values and need no fixture.
 */
#include <gtest/gtest.h>

#include "features/install_zip/zip_entries.h"
#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

class ZipEntriesTest : public ZipInstallTest {
 protected:
  std::vector<std::string> relative_to_card(const std::vector<fs::path>& paths) const {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.lexically_relative(card).string());
    return out;
  }
};

TEST_F(ZipEntriesTest, EntryTargetsTellWhatTheCardHolds) {
  write("card/Platforms/_archive/gb.json", "archived");
  write("card/Platforms/nes.json", "active");
  write("card/Platforms/_images/gb.bin", "image");
  write("card/Platforms/gb.JSON", "upper case");
  struct Case {
    std::string name;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"Cores/", false},
      {"Cores/A.B/core.json", false},
      {"Platforms/gb.json", true},  // archived copy counts
      {"Platforms/nes.json", true},
      {"Platforms/snes.json", false},
      {"Platforms/_images/gb.bin", true},
      {"Platforms/_images/x.json", false},
      {"Platforms/gb.JSON", true},
      {"Analogue_Pocket.json", true},
  };
  // Analogue_Pocket.json is there because the fixture's constructor writes it; Cores/ was not
  // created, so it counts as missing.
  for (const auto& c : cases) {
    const InstallZipFile file = zip_entry_target(*CardFolders::open(card), zip::ZipEntry{.name = c.name});
    EXPECT_EQ(file.path, c.name);
    EXPECT_EQ(file.exists, c.exists) << c.name;
  }
}

TEST_F(ZipEntriesTest, FindFilesNamedWalksEverythingBelowTheFolder) {
  write("card/Assets/gb/old/a.bin", "1");
  write("card/Assets/gb/new/A.BIN", "2");
  write("card/Assets/gb/deep/er/a.bin", "3");
  // A folder with the wanted name counts as a match, while A.BIN, which differs in case, does not.
  fs::create_directories(card / "Assets/gb/a.bin");
  write("outside/a.bin", "outside");
  // The walk must not follow this link, or outside/a.bin would turn up in the result.
  fs::create_directory_symlink(base / "outside", card / "Assets/gb/link");

  auto found = relative_to_card(find_files_named(card / "Assets/gb", "a.bin"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Assets/gb/a.bin", "Assets/gb/deep/er/a.bin", "Assets/gb/old/a.bin"}));
  EXPECT_EQ(relative_to_card(find_files_named(card / "Assets/gb", "gb")), std::vector<std::string>{"Assets/gb"});
  EXPECT_TRUE(find_files_named(card / "Assets/missing", "a.bin").empty());
}

TEST(FindCoreJsonEntry, TakesTheFoldersOfCoreJsonPaths) {
  const std::vector<fs::path> chosen = {"Cores/A.B/core.json", "Assets/x/core.json", "Cores/A.B/data.json",
                                        "Cores/A.B/mycore.json", "Cores/C.D/Core.json", "core.json"};
  // The name must be exactly core.json, so data.json, mycore.json and Core.json drop out. A bare
  // core.json has no folder and gives an empty path.
  EXPECT_EQ(find_core_json_entry(chosen), (std::vector<fs::path>{"Cores/A.B", "Assets/x", ""}));
}

TEST(PlainRelativePath, RefusesWhatCouldLeave) {
  // Backslashes count as separators, so \x starts at the root as /x does. In Cores/../../x the
  // first .. undoes Cores and the second climbs above the start.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Cores/A.B/core.json", "Cores/A.B/core.json"},
      {"Cores/A.B/", "Cores/A.B"},
      {"Cores\\A.B\\core.json", "Cores/A.B/core.json"},
      {"./Cores//x", "Cores/x"},
      {"../x", std::nullopt},
      {"Cores/../../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
  };
  for (const auto& [given, expected] : cases) {
    const auto plain = plain_relative_path(given);
    EXPECT_EQ(plain ? std::optional<std::string>(plain->string()) : std::nullopt, expected) << given;
  }
}

}  // namespace
}  // namespace tessary::install_zip::testing
