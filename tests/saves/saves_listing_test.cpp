/*
 * Runs the three listing commands for saves on the card, backup files in a folder and saves inside
 * one backup, all on the folders that SavesTest builds. Replies are mostly compared as dumped
 * text, which also fixes the order of keys; lists pass through by_filename first because the walk
 * order is not fixed. The error cases check the whole message.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "saves_test_fixture.h"
#include "saves_zip/save_file_entry.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

TEST(SaveFileEntryTest, WritesItsKeysInOrderAndSortsByTimeThenCrcThenName) {
  // 4294967295 is the largest 32-bit unsigned value; going through a signed type would print it as
  // -1.
  EXPECT_EQ(to_json(SaveFileEntry{7, 4294967295u, "/GB/Game.sav"}).dump(),
            R"({"last_modified":7,"crc32":4294967295,"filename":"/GB/Game.sav"})");
  EXPECT_EQ(to_json(BackupSavesResult{}).dump(), R"({"files":[],"exists":false})");

  // Time decides first, then the checksum, then the name. Names compare by byte: B is 0x42, b is
  // 0x62 and é starts with 0xC3, so it comes last among the three equal entries.
  std::vector<SaveFileEntry> entries = {{2, 1, "a"}, {1, 9, "z"}, {1, 3, "b"}, {1, 3, "B"}, {1, 3, "\xC3\xA9"}};
  std::sort(entries.begin(), entries.end());
  const std::vector<SaveFileEntry> expected = {{1, 3, "B"}, {1, 3, "b"}, {1, 3, "\xC3\xA9"}, {1, 9, "z"}, {2, 1, "a"}};
  EXPECT_EQ(entries, expected);
}

TEST_F(SavesTest, ListsEverySaveOnTheCardWithItsPathBelowSaves) {
  const ojson reply = ok("list_saves_on_pocket", json::object());
  // Listed in the order by_filename gives: /GB/ comes before /GBA/ because the slash (0x2F) sorts
  // below A (0x41).
  const ojson expected = {entry_json(kGameTime, "game-boy", "/GB/Game.sav"),
                          entry_json(kAdvanceTime, "advance", "/GBA/deep/Adv.sav"),
                          entry_json(kTopTime, "top", "/top.sav")};
  // The link to top.sav is not listed.
  EXPECT_EQ(by_filename(reply).dump(), expected.dump());

  const auto cache = hash_cache->read();
  // The cache key joins the path and the modification time, so a file with a new time does not
  // find its old checksum.
  EXPECT_EQ(cache->crc32_cache.at(HashKey{card / "Saves/GB/Game.sav", kGameTime}), crc_of("game-boy"));
}

TEST_F(SavesTest, ListsNoSavesWithoutASavesFolderAndRefusesWithoutACard) {
  fs::remove_all(card / "Saves");
  // A card without a Saves folder is an ordinary empty result, whereas an empty card path below is
  // an error.
  EXPECT_EQ(ok("list_saves_on_pocket", json::object()), ojson::array());

  *state->pocket_path.write() = fs::path();
  EXPECT_EQ(error("list_saves_on_pocket", json::object()), "No card folder is open");
}

TEST_F(SavesTest, RecordsTimesUpToTheLastSecondThatFitsThirtyTwoBits) {
  fs::remove_all(card / "Saves");
  // 4294967295 is 2^32 - 1, the last second that a 32-bit unsigned field holds.
  write("card/Saves/late.sav", "late", 4294967295);
  EXPECT_EQ(ok("list_saves_on_pocket", json::object()).dump(),
            ojson::array({entry_json(4294967295, "late", "/late.sav")}).dump());

  set_mtime(card / "Saves/late.sav", 4294967296);
  // One second more would wrap to 0, so the whole listing fails and names the file instead of
  // reporting a wrong time.
  EXPECT_EQ(error("list_saves_on_pocket", json::object()),
            "The modification time of \"" + (card / "Saves/late.sav").string() + "\" lies outside 1970 to 2106");
}

TEST_F(SavesTest, ListsTheBackupsInAFolderByName) {
  write("backups/tessary-save-backup__1700000000.zip", "first", kTopTime);
  write("backups/old-tessary-save-backup__x.txt", "foreign", kGameTime);
  write("backups/tessary-save-backup.zip", "single underscore");
  write("backups/notes.txt", "notes");
  write("backups/inner/tessary-save-backup__1.zip", "in a subfolder");

  // A file counts when its name contains tessary-save-backup with two underscores after it,
  // wherever that stands and whatever the extension. The single underscore-free name, the notes
  // and the zip in the subfolder are left out.
  ojson reply = ok("list_backup_saves", {{"backupPath", backups.string()}});
  // Sorts the files array alone. Assigning to an existing key keeps its place in an ordered
  // object, so the dump can still match.
  reply["files"] = by_filename(reply["files"]);
  ojson expected;
  expected["files"] = {entry_json(kGameTime, "foreign", "old-tessary-save-backup__x.txt"),
                       entry_json(kTopTime, "first", "tessary-save-backup__1700000000.zip")};
  expected["exists"] = true;
  EXPECT_EQ(reply.dump(), expected.dump());
}

TEST_F(SavesTest, BackupFolderThatIsMissingEmptyOrNoFolder) {
  EXPECT_EQ(ok("list_backup_saves", {{"backupPath", (base / "nothing").string()}}).dump(),
            R"({"files":[],"exists":false})");
  // The fixture creates this folder empty, so exists is what tells it apart from the missing one.
  EXPECT_EQ(ok("list_backup_saves", {{"backupPath", backups.string()}}).dump(), R"({"files":[],"exists":true})");

  write("plain.txt", "a file");
  // A plain file is neither missing nor empty: opening it as a folder fails, and the system's
  // reason is passed on.
  EXPECT_EQ(error("list_backup_saves", {{"backupPath", (base / "plain.txt").string()}}),
            "Cannot list the backup folder \"" + (base / "plain.txt").string() + "\": Not a directory (os error 20)");
  EXPECT_EQ(error("list_backup_saves", {{"backupPath", "backups"}}), R"(Path "backups" is not absolute)");
}

TEST_F(SavesTest, AFolderNamedLikeABackupFailsTheListing) {
  // The name alone selects an entry, so this folder gets as far as hashing, and the failure there
  // ends the listing instead of skipping the entry.
  fs::create_directories(backups / "tessary-save-backup__5.zip");
  EXPECT_EQ(error("list_backup_saves", {{"backupPath", backups.string()}}),
            "Cannot hash \"" + (backups / "tessary-save-backup__5.zip").string() + "\": Is a directory (os error 21)");
}

TEST_F(SavesTest, ListsTheSavesInsideABackupAndRemovesWhatItExtracted) {
  const fs::path zip = make_zip("tessary-save-backup__1.zip", {{"GB/Game.sav", "old-game"}, {"top.sav", "old-top"}});
  // Both entries carry kGameTime, the default stamp of make_zip, so the reported times come from
  // the zip.
  const ojson expected = {entry_json(kGameTime, "old-game", "/GB/Game.sav"), entry_json(kGameTime, "old-top", "/top.sav")};
  EXPECT_EQ(by_filename(ok("list_saves_in_zip", {{"zipPath", zip.string()}})).dump(), expected.dump());
  // TMPDIR points to this folder, so anything left over from the extraction would show here.
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  // Fresh copies are not worth caching.
  EXPECT_TRUE(hash_cache->read()->crc32_cache.empty());
}

TEST_F(SavesTest, ListsNothingForAMissingFileAnEmptyArchiveOrOneThatIsNoZip) {
  const fs::path empty = make_zip("empty.zip", {});
  // Begins with the signature of a zip entry but lacks the directory at the end that a reader
  // needs to find the entries.
  write("backups/cut-short.zip", "PK\x03\x04 and no central directory");
  for (const fs::path& zip : {base / "nothing.zip", empty, backups / "cut-short.zip"}) {
    EXPECT_EQ(ok("list_saves_in_zip", {{"zipPath", zip.string()}}), ojson::array()) << zip;
  }
  EXPECT_EQ(read("backups/cut-short.zip"), "PK\x03\x04 and no central directory");
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  // A relative path is refused before the question of whether the file exists; a missing file with
  // an absolute path gives an empty list.
  EXPECT_EQ(error("list_saves_in_zip", {{"zipPath", "backups/empty.zip"}}), R"(Path "backups/empty.zip" is not absolute)");
}

TEST_F(SavesTest, RefusesToListABackupWhoseEntriesLeaveTheFolder) {
  for (const char* name : {"../escape.sav", "/abs.sav"}) {
    // The harmless entry comes first, so the checks below also show that nothing extracted before
    // the refusal stays behind.
    const fs::path zip = make_zip("evil.zip", {{"GB/Game.sav", "fine"}, {name, "evil"}});
    EXPECT_EQ(error("list_saves_in_zip", {{"zipPath", zip.string()}}),
              fmt::format("Cannot extract the backup: Refusing zip entry {}: its path leaves the destination folder", name));
    EXPECT_FALSE(fs::exists(base / "escape.sav"));
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tessary::testing
