/*
 * Checks restore_save, which puts one save from a backup zip back on the card. The fixture builds
 * an archive whose contents differ from the card's, args() turns a save path into a request for
 * the current archive, and the tests then read the card. Failure cases compare snapshots or single
 * files from before and after, to show that a refused or broken restore changes nothing. The last
 * test joins backup, listing and restore into one round trip.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "saves_test_fixture.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

// Adds a backup with older versions of two card saves and one save whose folder is not on the
// card. Tests that need another archive assign it to zip before they call args().
class RestoreTest : public SavesTest {
 protected:
  RestoreTest() {
    zip = make_zip("tessary-save-backup__1.zip", {{"GB/Game.sav", "old-game"},
                                                  {"GBA/deep/Adv.sav", "old-advance"},
                                                  {"Gone/deeper/x.sav", "from a removed folder"}});
  }
  // Reads zip at the time of the call, so a request built before zip is reassigned still names the
  // former archive.
  json args(const std::string& file_path) const { return {{"zipPath", zip.string()}, {"filePath", file_path}}; }

  fs::path zip;
};

TEST_F(RestoreTest, ReplacesTheSaveWithTheOneInTheBackup) {
  // The same save is asked for with a leading slash, with none and with a leading backslash. It is
  // rewritten each round, so a round cannot pass on the result of the one before.
  for (const char* file_path : {"/GB/Game.sav", "GB/Game.sav", "\\GB/Game.sav"}) {
    write("card/Saves/GB/Game.sav", "game-boy", kGameTime);
    // A successful restore replies with JSON null.
    EXPECT_EQ(ok("restore_save", args(file_path)), nullptr) << file_path;
    EXPECT_EQ(read("card/Saves/GB/Game.sav"), "old-game") << file_path;
  }
  // Nothing is left beside the save or in the temporary folder.
  EXPECT_EQ(names_in(card / "Saves/GB"), std::vector<std::string>{"Game.sav"});
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  EXPECT_EQ(read("card/Saves/top.sav"), "top");
}

TEST_F(RestoreTest, KeepsThePermissionsOfTheSaveItReplaces) {
  // make_zip gives its entries mode 0755, so ending up with owner read and write alone shows that
  // the mode comes from the replaced file and not from the archive.
  fs::permissions(card / "Saves/GBA/deep/Adv.sav", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ok("restore_save", args("/GBA/deep/Adv.sav")), nullptr);
  EXPECT_EQ(read("card/Saves/GBA/deep/Adv.sav"), "old-advance");
  EXPECT_EQ(fs::status(card / "Saves/GBA/deep/Adv.sav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RestoreTest, CreatesFoldersThatNoLongerExist) {
  EXPECT_EQ(ok("restore_save", args("/Gone/deeper/x.sav")), nullptr);
  EXPECT_EQ(read("card/Saves/Gone/deeper/x.sav"), "from a removed folder");
}

TEST_F(RestoreTest, ASaveTheBackupDoesNotHoldFailsAndKeepsTheCard) {
  const auto before = snapshot(card);
  // The message names the path without the leading slash of the request, in the form used to look
  // up the entry.
  EXPECT_EQ(error("restore_save", args("/GB/Other.sav")),
            "The backup \"" + zip.string() + "\" holds no save \"GB/Other.sav\"");
  // A folder in the backup is no save either.
  EXPECT_EQ(error("restore_save", args("GBA/deep")), "The backup \"" + zip.string() + "\" holds no save \"GBA/deep\"");
  EXPECT_EQ(snapshot(card), before);
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
}

TEST_F(RestoreTest, RefusesPathsThatLeaveTheSavesFolder) {
  fs::create_directories(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", card / "Saves/out");
  // Taken after the link is made, so that the link itself does not count as a change.
  const auto before = snapshot(base);
  struct Case {
    std::string file_path;
    std::string message;
  };
  // The archive holds none of these paths, so getting these messages and not "holds no save" shows
  // that the path is checked before the lookup. "/GB/../../Analogue_Pocket.json" enters GB, climbs
  // to Saves and then to the card's root. Backslashes count as separators too and appear doubled
  // in the message. The last path has no "..", but passes through the link to a folder outside the
  // card.
  const std::vector<Case> cases = {
      {"../Cores/a.b/core.json", R"(Save path "../Cores/a.b/core.json" leaves the Saves folder)"},
      {"/GB/../../Analogue_Pocket.json", R"(Save path "/GB/../../Analogue_Pocket.json" leaves the Saves folder)"},
      {"GB\\..\\..\\x", R"(Save path "GB\\..\\..\\x" leaves the Saves folder)"},
      {"", R"(Save path "" names no save)"},
      {"out/x.sav", R"(Path "out/x.sav" leaves the card folder)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("restore_save", args(c.file_path)), c.message) << c.file_path;
  EXPECT_EQ(snapshot(base), before);
}

TEST_F(RestoreTest, RefusesABackupWhoseEntriesLeaveTheFolder) {
  for (const char* name : {"../../escape.sav", "/abs.sav"}) {
    // The save asked for has a harmless name, yet the restore is refused because of its neighbour.
    // From a folder directly below tmp, "../../escape.sav" would reach base.
    zip = make_zip("evil.zip", {{name, "evil"}, {"GB/Game.sav", "evil twin"}});
    EXPECT_EQ(error("restore_save", args("/GB/Game.sav")),
              fmt::format("Cannot extract the backup: Refusing zip entry {}: its path leaves the destination folder", name));
    EXPECT_EQ(read("card/Saves/GB/Game.sav"), "game-boy");
    EXPECT_FALSE(fs::exists(base / "escape.sav"));
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  }
}

TEST_F(RestoreTest, ABrokenBackupFailsAndLosesNothing) {
  const std::string good = read_path(zip);
  std::string corrupted = good;
  // Inside the first entry's data, past its 30-byte header and name.
  corrupted[30 + 11 + 2] ^= 0x55;
  struct Case {
    std::string name;
    std::string content;
    std::string message_start;
  };
  // A zip keeps its central directory at the end, so half a file already fails on opening. The
  // corrupted one has its directory intact and fails later, while the entry is extracted.
  const std::vector<Case> cases = {
      {"cut-short.zip", good.substr(0, good.size() / 2), "Cannot open the backup"},
      {"not-a-zip.zip", "just some text", "Cannot open the backup"},
      {"corrupted.zip", corrupted, "Cannot extract the backup: "},
  };
  for (const auto& c : cases) {
    write("backups/" + c.name, c.content);
    // Covers card, backups and temporary folder at once, and is taken after the broken archive is
    // written.
    const auto before = snapshot(base);
    zip = backups / c.name;
    const std::string message = error("restore_save", args("/GB/Game.sav"));
    EXPECT_TRUE(message.starts_with(c.message_start)) << c.name << ": " << message;
    EXPECT_EQ(snapshot(base), before) << c.name;
  }
}

TEST_F(RestoreTest, NeedsAnExistingAbsoluteBackupAndACard) {
  zip = base / "nothing.zip";
  EXPECT_EQ(error("restore_save", args("/GB/Game.sav")),
            "Cannot read the backup \"" + zip.string() + "\": No such file or directory (os error 2)");
  EXPECT_EQ(error("restore_save", {{"zipPath", "backups/x.zip"}, {"filePath", "/GB/Game.sav"}}),
            R"(Path "backups/x.zip" is not absolute)");
  *state->pocket_path.write() = fs::path();
  // The archive is missing here as well, but the missing card is what gets reported, so the card
  // is checked before the backup is read.
  EXPECT_EQ(error("restore_save", {{"zipPath", zip.string()}, {"filePath", "/GB/Game.sav"}}), "No card folder is open");
}

// Restoring used to unpack every entry of the archive; now only the one asked for.
TEST_F(RestoreTest, OnlyTheSaveAskedForIsUnpacked) {
  zip = make_zip("tessary-save-backup__2.zip", {{"big.sav", std::string(8 << 20, '\0')}, {"GB/Game.sav", "old-game"}});
  const json arguments = args("/GB/Game.sav");
  // Runs in the child under the limit: unpacking the 8 MiB entry would exceed 1 MiB, while the 8
  // bytes of "old-game" fit easily.
  const auto restored = [&] {
    const CommandArgs reader(arguments);
    auto reply = table.at("restore_save")(ctx, reader);
    return reply && read("card/Saves/GB/Game.sav") == "old-game" ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(under_file_size_limit(1 << 20, restored)), ::testing::ExitedWithCode(0), "");
}

TEST_F(RestoreTest, RestoresWhatABackupOfTheCardHeld) {
  ASSERT_EQ(ok("backup_saves", {{"savePaths", {"GB/Game.sav", "top.sav"}}, {"zipPath", backups.string()}, {"maxCount", 5}}),
            true);
  fs::path made;
  // The new archive's name is not known beforehand, so it is found by its prefix, leaving out the
  // one the fixture made.
  for (const auto& name : names_in(backups)) {
    if (name.starts_with("tessary-save-backup__") && name != "tessary-save-backup__1.zip") made = backups / name;
  }
  ASSERT_FALSE(made.empty());
  const ojson listed = by_filename(ok("list_saves_in_zip", {{"zipPath", made.string()}}));
  const ojson expected = {entry_json(kGameTime, "game-boy", "/GB/Game.sav"), entry_json(kTopTime, "top", "/top.sav")};
  EXPECT_EQ(listed.dump(), expected.dump());

  write("card/Saves/top.sav", "overwritten");
  zip = made;
  // In byte order "/GB/Game.sav" precedes "/top.sav", so index 1 is top.sav. The listed name is
  // passed on unchanged, which shows that listing output is valid restore input.
  EXPECT_EQ(ok("restore_save", args(listed[1]["filename"].get<std::string>())), nullptr);
  EXPECT_EQ(read("card/Saves/top.sav"), "top");
}

}  // namespace
}  // namespace tessary::testing
