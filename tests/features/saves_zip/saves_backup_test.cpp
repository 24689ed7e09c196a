/*
 * Checks how saves are packed into a dated zip, when an equal earlier backup is removed and how
 * old ones are rotated out. Some tests go through the backup_saves command with JSON arguments;
 * the others call the library through backup(), which sets the clock and so the name of the
 * archive. The calls of one test share the hash cache and the record of names already given. Tests
 * set file times by hand, since the age of a backup is taken from its modification time and not
 * from its name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>

#include "fakes/settled_hash_cache.h"
#include "features/saves_zip/save_backup.h"
#include "saves_test_fixture.h"
#include "support/log.h"
#include "support/zip_reader.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

// Backups go to one folder and saves come from the fixture's card. The default limit of 10 is high
// enough to keep rotation out of tests about other things.
class BackupTest : public SavesTest {
 protected:
  // The backup of these saves as the library writes it at `now`.
  void backup(const std::vector<std::string>& saves, int64_t now, uint64_t max_count = 10) {
    auto done = backup_saves(card / "Saves", backups, saves, max_count, hash_cache, now, names);
    // ASSERT_TRUE leaves only this helper, so the calling test goes on after a failure here.
    ASSERT_TRUE(done.has_value()) << done.error().text();
  }
  // Backups already in the folder, made long before any archive of the test.
  void old_backup(int64_t seconds, const std::string& content) {
    // Name and file time both come from `seconds`. Callers pass plain text as content, so such a
    // file never equals a real archive.
    write("backups/" + backup_archive_name(seconds), content, seconds);
  }
  const std::vector<std::string> all = {"GB/Game.sav", "GBA/deep/Adv.sav", "top.sav"};
  // Remembers the names given so far, so a second is not used again even when its archive has been
  // deleted.
  BackupNames names;  // one run
};

TEST_F(BackupTest, WritesOneDatedArchiveOfTheChosenSaves) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The sink may be called from another thread, hence the lock. The line kept for level 5 is
  // tagged ERROR, as checked below.
  log::set_page_sink([&](const std::string& line, int level) {
    std::lock_guard lock(mutex);
    if (level == 5) lines.push_back(line);
  });
  // The paths cover a leading slash, a backslash, a save that is missing, a folder, and a save
  // inside that folder.
  const json args = {{"savePaths", {"/GB/Game.sav", "\\top.sav", "Missing/x.sav", "GBA", "GBA/deep/Adv.sav"}},
                     {"zipPath", backups.string()},
                     {"maxCount", 10}};
  EXPECT_EQ(ok("backup_saves", args), true);
  // The sink refers to locals of this test, so it must not outlive them.
  log::set_page_sink({});

  const auto names = names_in(backups);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("tessary-save-backup__[0-9]+\\.zip"))) << names[0];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[tessary::saves_zip][ERROR] Save path not found \"" +
                                 (card / "Saves/Missing/x.sav").string() + "\""))
      << lines[0];

  auto reader = zip::ZipReader::open(backups / names[0]);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  struct Expected {
    std::string name;
    uint32_t mode;
    uint16_t method;
    std::string content;
  };
  // Entries follow the order of the request, under cleaned names; the missing save is logged and
  // left out without failing the backup. A folder gives just an entry for itself, with a trailing
  // slash, directory mode and no compression (method 0). Adv.sav is there only because it was
  // asked for by name. Files are deflated (method 8).
  const std::vector<Expected> expected = {
      {"GB/Game.sav", 0100755, 8, "game-boy"},
      {"top.sav", 0100755, 8, "top"},
      {"GBA/", 040755, 0, ""},
      {"GBA/deep/Adv.sav", 0100755, 8, "advance"},
  };
  ASSERT_EQ(reader->entries().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = reader->entries()[i];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.mode, expected[i].mode) << entry.name;
    EXPECT_EQ(entry.method, expected[i].method) << entry.name;
    auto content = reader->read(entry);
    ASSERT_TRUE(content.has_value()) << entry.name;
    EXPECT_EQ(std::string(content->begin(), content->end()), expected[i].content);
  }
  // Each file entry carries the save's own modification time, not that of the backup.
  EXPECT_EQ(reader->entries()[0].modified, kGameTime);
  EXPECT_EQ(reader->entries()[1].modified, kTopTime);
}

TEST_F(BackupTest, NamesTheArchiveAfterTheSecondAndStampsFoldersWithIt) {
  backup({"GB/Game.sav", "GBA"}, 1700000042);
  auto reader = zip::ZipReader::open(backups / "tessary-save-backup__1700000042.zip");
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  EXPECT_EQ(reader->entries()[0].modified, kGameTime);
  EXPECT_EQ(reader->entries()[1].name, "GBA/");
  // A folder entry takes the time of the backup instead of the folder's own. That is why two
  // backups with a folder can differ when no save has changed.
  EXPECT_EQ(reader->entries()[1].modified, 1700000042);
}

TEST_F(BackupTest, AnUnchangedSetReplacesThePreviousBackup) {
  backup(all, 1000);
  // The archive was written just now, so it is set back to be clearly older than the next one.
  set_mtime(backups / "tessary-save-backup__1000.zip", kTopTime);
  backup(all, 2000);
  // No time of the backup itself goes into an archive of plain files, so both are equal. The older
  // one is deleted and the new one stays.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{"tessary-save-backup__2000.zip"});
}

TEST_F(BackupTest, AChangedSaveKeepsBothBackups) {
  backup(all, 1000);
  set_mtime(backups / "tessary-save-backup__1000.zip", kTopTime);
  // The time moves along with the content. Two seconds is one step of a zip's DOS time field, so
  // the entry's time changes too.
  write("card/Saves/GB/Game.sav", "game-boy, later", kGameTime + 2);
  backup(all, 2000);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"tessary-save-backup__1000.zip", "tessary-save-backup__2000.zip"}));
}

TEST_F(BackupTest, ArchivesWithAFolderEntryMadeAtDifferentTimesDiffer) {
  backup({"GBA"}, 1700000000);
  set_mtime(backups / "tessary-save-backup__1700000000.zip", kTopTime);
  // The same folder four seconds later: the time stamped on its entry is the only difference, and
  // it is enough to keep both.
  backup({"GBA"}, 1700000004);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"tessary-save-backup__1700000000.zip", "tessary-save-backup__1700000004.zip"}));
}

TEST_F(BackupTest, OnlyTheTwoNewestAreCompared) {
  // The oldest equals the new archive, but the one between them does not.
  backup(all, 1000);
  set_mtime(backups / "tessary-save-backup__1000.zip", kTopTime);
  // By file time this lies between the two archives, so the new one is compared with this and
  // never with its twin from second 1000.
  old_backup(kTopTime + 10, "something else");
  backup(all, 2000);
  EXPECT_EQ(names_in(backups).size(), 3u);
}

TEST_F(BackupTest, RotationDeletesTheOldestBackupOnePerCall) {
  for (int i = 0; i < 5; ++i) old_backup(1600000000 + i * 10, "old " + std::to_string(i));
  // Six backups with a limit of 2: only the oldest goes and five remain. The new archive counts as
  // the newest by its file time, although the 2000 in its name is the smallest number.
  backup(all, 2000, 2);
  const std::vector<std::string> kept = {"tessary-save-backup__1600000010.zip", "tessary-save-backup__1600000020.zip",
                                         "tessary-save-backup__1600000030.zip", "tessary-save-backup__1600000040.zip",
                                         "tessary-save-backup__2000.zip"};
  EXPECT_EQ(names_in(backups), kept);
}

TEST_F(BackupTest, RotationStartsOnlyPastTheLimit) {
  constexpr uint64_t kLimit = 3;
  const std::string oldest = backup_archive_name(1600000000);
  // Backups in the folder with the new one: one under the limit, at it, one over.
  struct Case {
    int old_backups;
    size_t kept;
    bool oldest_kept;
  };
  // With a limit of 3, one old backup and the new one make 2, and two old ones make 3, so nothing
  // is deleted. Three old ones make 4, and the oldest goes.
  for (const Case& c : {Case{1, 2, true}, Case{2, 3, true}, Case{3, 3, false}}) {
    // Each case starts from an empty folder, but the names given in earlier cases stay used up.
    for (const auto& name : names_in(backups)) fs::remove(backups / name);
    for (int i = 0; i < c.old_backups; ++i) old_backup(1600000000 + i * 10, "old " + std::to_string(i));
    const int64_t now = 2000 + c.old_backups;  // a name is given once per run
    backup(all, now, kLimit);
    const auto names = names_in(backups);
    EXPECT_EQ(names.size(), c.kept) << c.old_backups << " older backups";
    EXPECT_EQ(std::ranges::count(names, oldest) == 1, c.oldest_kept) << c.old_backups << " older backups";
    EXPECT_EQ(std::ranges::count(names, backup_archive_name(now)), 1) << c.old_backups << " older backups";
  }
}

TEST_F(BackupTest, ForeignFilesNamedLikeABackupAreNeverRotatedAway) {
  // Older than every backup, so each would be the first to go if it counted.
  const std::vector<std::string> foreign = {"tessary-save-backup__notes.txt", "old-tessary-save-backup__1.zip",
                                            "tessary-save-backup__.zip", "tessary-save-backup__12a.zip",
                                            "tessary-save-backup__1500000000.zip.txt"};
  for (const auto& name : foreign) write("backups/" + name, "not a backup", 1500000000);
  old_backup(1600000000, "old");
  // Only the old backup and the new one count towards the limit of 1, so the old one goes and the
  // foreign files stay.
  backup(all, 2000, 1);
  std::vector<std::string> expected = foreign;
  expected.push_back("tessary-save-backup__2000.zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(backups), expected);
}

TEST_F(BackupTest, AForeignFileWithTheSameContentIsNoDuplicate) {
  backup(all, 1000);
  // The bytes still equal those of the next archive, but the name no longer has a number. The file
  // is therefore not compared, and both remain.
  fs::rename(backups / "tessary-save-backup__1000.zip", backups / "tessary-save-backup__mine.zip");
  backup(all, 2000);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"tessary-save-backup__2000.zip", "tessary-save-backup__mine.zip"}));
}

TEST_F(BackupTest, MaxCountZeroOrOneKeepsTheNewBackup) {
  EXPECT_EQ(ok("backup_saves", {{"savePaths", {"top.sav"}}, {"zipPath", backups.string()}, {"maxCount", 0}}), true);
  const auto names = names_in(backups);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(is_backup_archive_name(names[0])) << names[0];
  fs::remove(backups / names[0]);

  // A limit of 0 acts like 1: the old backup is deleted, but never the one just made.
  for (const uint64_t max_count : {0u, 1u}) {
    old_backup(1600000000, "old");
    const int64_t now = 2000 + static_cast<int64_t>(max_count);  // a name is given once per run
    backup(all, now, max_count);
    EXPECT_EQ(names_in(backups), std::vector<std::string>{backup_archive_name(now)}) << max_count;
    // Leaves the folder empty for the next limit.
    fs::remove(backups / backup_archive_name(now));
  }
}

TEST_F(BackupTest, TwoBackupsInOneSecondTakeTheNextFreeSecond) {
  backup(all, 1000);
  const std::string first = read("backups/tessary-save-backup__1000.zip");
  // Second 1000 is taken by the first backup and 1001 by this file, so the next backup has to move
  // on to 1002.
  write("backups/tessary-save-backup__1001.zip", "taken", kTopTime);
  // Fewer saves than before, so the archive differs from the first and does not replace it.
  backup({"top.sav"}, 1000);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"tessary-save-backup__1000.zip", "tessary-save-backup__1001.zip",
                                      "tessary-save-backup__1002.zip"}));
  EXPECT_EQ(read("backups/tessary-save-backup__1000.zip"), first);
  EXPECT_EQ(read("backups/tessary-save-backup__1001.zip"), "taken");
  auto reader = zip::ZipReader::open(backups / "tessary-save-backup__1002.zip");
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  ASSERT_EQ(reader->entries().size(), 1u);
  EXPECT_EQ(reader->entries()[0].name, "top.sav");
}

// The fault: the second deleted the first as a duplicate, the third took the
// freed name, got the deleted archive's cached CRC-32 and deleted the
// second, which differs from it.
TEST_F(BackupTest, ThreeBackupsInOneSecondNeverReuseAName) {
  hash_cache = settled_hash_cache();  // digests of the new archives are kept, as for older ones
  backup(all, 1000);
  // Takes the name of second 1001, equals the first archive and so deletes it. The name of second
  // 1000 is then free on disk.
  backup(all, 1000);
  EXPECT_EQ(names_in(backups), std::vector<std::string>{"tessary-save-backup__1001.zip"});
  write("card/Saves/top.sav", "top, later", kTopTime + 2);
  // 1000 is free but was already given in this run, and 1001 exists, so this becomes 1002. It
  // differs from 1001 in top.sav, so both stay.
  backup(all, 1000);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"tessary-save-backup__1001.zip", "tessary-save-backup__1002.zip"}));
  const auto content_of = [&](const std::string& name) {
    auto reader = zip::ZipReader::open(backups / name);
    auto top = reader->read("top.sav");
    return std::string(top->begin(), top->end());
  };
  EXPECT_EQ(content_of("tessary-save-backup__1001.zip"), "top");
  EXPECT_EQ(content_of("tessary-save-backup__1002.zip"), "top, later");
}

TEST_F(BackupTest, TheNewBackupOutlivesATwinThatLooksNewer) {
  // A clock set back: the earlier archive carries a later time than the new one.
  backup(all, 1000);
  // This lies decades ahead, so the older archive looks like the newest file in the folder.
  set_mtime(backups / "tessary-save-backup__1000.zip", 4000000000);
  backup(all, 2000);
  // Of two equal archives the one just written is kept, whatever the file times say.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{"tessary-save-backup__2000.zip"});
}

TEST_F(BackupTest, AnEmptySetStillMakesAnArchive) {
  // Asking for no saves is not an error; the result is a valid zip without entries.
  backup({}, 1000);
  auto reader = zip::ZipReader::open(backups / "tessary-save-backup__1000.zip");
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  EXPECT_TRUE(reader->entries().empty());
}

TEST_F(BackupTest, RefusesBadArgumentsBeforeWritingAnything) {
  fs::create_directories(base / "elsewhere");
  // The link sits in Saves but points outside the card, so out/x.sav has to be refused although
  // its text has no dots.
  fs::create_directory_symlink(base / "elsewhere", card / "Saves/out");
  const auto card_before = snapshot(card);
  struct Case {
    json save_paths;
    std::string zip_path;
    std::string message;
  };
  // Backslashes count as separators: GB\..\..\x goes down one folder and up two, so it ends above
  // Saves. "/" is empty once the slash is taken off. The second case starts with a valid save, yet
  // the bad path after it keeps the archive from being written at all.
  const std::vector<Case> cases = {
      {{"top.sav"}, "backups", R"(Path "backups" is not absolute)"},
      {{"top.sav", "../Cores/a.b/core.json"}, backups.string(),
       R"(Save path "../Cores/a.b/core.json" leaves the Saves folder)"},
      {{"GB\\..\\..\\x"}, backups.string(), R"(Save path "GB\\..\\..\\x" leaves the Saves folder)"},
      {{"/"}, backups.string(), R"(Save path "/" names no save)"},
      {{"out/x.sav"}, backups.string(), R"(Path "out/x.sav" leaves the card folder)"},
  };
  for (const auto& c : cases) {
    const json args = {{"savePaths", c.save_paths}, {"zipPath", c.zip_path}, {"maxCount", 3}};
    EXPECT_EQ(error("backup_saves", args), c.message);
  }
  // The archive is named after the clock.
  const std::string missing = error("backup_saves", {{"savePaths", {"top.sav"}}, {"zipPath", (base / "missing").string()}, {"maxCount", 3}});
  EXPECT_TRUE(std::regex_match(missing, std::regex("Cannot create the backup \".*/missing/tessary-save-backup__[0-9]+\\.zip\": "
                                                   "No such file or directory \\(os error 2\\)")))
      << missing;
  EXPECT_EQ(names_in(backups), std::vector<std::string>{});
  // A backup folder that does not exist is reported, not created.
  EXPECT_FALSE(fs::exists(base / "missing"));
  EXPECT_EQ(snapshot(card), card_before);

  *state->pocket_path.write() = fs::path();
  EXPECT_EQ(error("backup_saves", {{"savePaths", {"top.sav"}}, {"zipPath", backups.string()}, {"maxCount", 3}}),
            "No card folder is open");
}

TEST_F(BackupTest, AFailureWhileWritingLeavesTheEarlierBackupOfThatSecond) {
  backup({"top.sav"}, 1000);
  const std::string earlier = read("backups/tessary-save-backup__1000.zip");
  // Both paths become the entry GB/Game.sav, so the second is refused after the archive has been
  // started.
  auto failed = backup_saves(card / "Saves", backups, {"GB/Game.sav", "/GB/Game.sav"}, 10, hash_cache, 1000, names);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "Cannot add \"" + (card / "Saves/GB/Game.sav").string() +
                                       "\": a zip entry named GB/Game.sav is already in the archive");
  // Nothing is left of the unfinished archive, neither under the next free name nor in place of
  // the earlier backup.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{"tessary-save-backup__1000.zip"});
  EXPECT_EQ(read("backups/tessary-save-backup__1000.zip"), earlier);
}

TEST_F(BackupTest, ASaveTooOldForAZipEntryFailsTheBackup) {
  // The DOS time field of a zip entry begins at 1980-01-01 00:00:00, second 315532800, so this is
  // too early by one second.
  set_mtime(card / "Saves/top.sav", 315532799);  // 1979-12-31 23:59:59 UTC
  auto failed = backup_saves(card / "Saves", backups, {"top.sav"}, 10, hash_cache, 1000, names);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().text().starts_with("Cannot store the modification time of")) << failed.error().text();
  // The backup fails as a whole and leaves no archive, unlike with a missing save, which is only
  // left out.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessary::testing
