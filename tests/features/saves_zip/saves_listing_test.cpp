/*
 * Checks what the save listings report for the card, for a folder of backups and for the inside of
 * one backup zip. The tests put files or archives into the fixture's temporary folder, call a
 * bound command through ok or error, and compare the JSON reply or the error text. Several replies
 * are sorted with by_filename first and then compared as dumps, so that key order counts too. Two
 * tests put one hash cache into both the command context and the fixture, so they can read back
 * what a listing stored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "fakes/log_recorder.h"
#include "fakes/settled_hash_cache.h"
#include "features/saves_zip/save_file_entry.h"
#include "saves_test_fixture.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

TEST(SaveFileEntryTest, WritesItsKeysInOrderAndSortsByTimeThenCrcThenName) {
  // 4294967295 is the largest unsigned 32-bit value; a detour through a signed 32-bit type would
  // print it as -1.
  EXPECT_EQ(to_json(SaveFileEntry{7, 4294967295u, "/GB/Game.sav"}).dump(),
            R"({"last_modified":7,"crc32":4294967295,"filename":"/GB/Game.sav"})");
  EXPECT_EQ(to_json(BackupSavesResult{}).dump(), R"({"files":[],"exists":false})");

  // {2, 1, "a"} must end up last although its CRC is the smallest, since time decides first. Names
  // compare as unsigned bytes: "B" (0x42) comes before "b" (0x62), and the UTF-8 bytes C3 A9 come
  // after both.
  std::vector<SaveFileEntry> entries = {{2, 1, "a"}, {1, 9, "z"}, {1, 3, "b"}, {1, 3, "B"}, {1, 3, "\xC3\xA9"}};
  std::sort(entries.begin(), entries.end());
  const std::vector<SaveFileEntry> expected = {{1, 3, "B"}, {1, 3, "b"}, {1, 3, "\xC3\xA9"}, {1, 9, "z"}, {2, 1, "a"}};
  EXPECT_EQ(entries, expected);
}

TEST_F(SavesTest, ListsEverySaveOnTheCardWithItsPathBelowSaves) {
  ctx.hash_cache = hash_cache = settled_hash_cache();
  const ojson reply = ok("list_saves_on_pocket", json::object());
  const ojson expected = {entry_json(kGameTime, "game-boy", "/GB/Game.sav"),
                          entry_json(kAdvanceTime, "advance", "/GBA/deep/Adv.sav"),
                          entry_json(kTopTime, "top", "/top.sav")};
  // The link to top.sav is not listed.
  EXPECT_EQ(by_filename(reply).dump(), expected.dump());

  const auto cache = hash_cache->read();
  // The cache key pairs the full path on disk with the modification time, unlike the reply, which
  // gives the path below Saves. at() throws if the listing stored nothing under that key.
  EXPECT_EQ(cache->crc32_cache.at(HashKey{card / "Saves/GB/Game.sav", kGameTime}).value, crc_of("game-boy"));
}

// A card without a Saves folder is a normal, empty result, while an empty card path is an error,
// so a caller can tell the two apart.
TEST_F(SavesTest, ListsNoSavesWithoutASavesFolderAndRefusesWithoutACard) {
  fs::remove_all(card / "Saves");
  EXPECT_EQ(ok("list_saves_on_pocket", json::object()), ojson::array());

  *state->pocket_path.write() = fs::path();
  EXPECT_EQ(error("list_saves_on_pocket", json::object()), "No card folder is open");
}

// The limit is 2^32 - 1 seconds. One second more makes the whole listing fail with the path in its
// message; the entry is neither dropped nor wrapped round to 0.
TEST_F(SavesTest, RecordsTimesUpToTheLastSecondThatFitsThirtyTwoBits) {
  fs::remove_all(card / "Saves");
  write("card/Saves/late.sav", "late", 4294967295);
  EXPECT_EQ(ok("list_saves_on_pocket", json::object()).dump(),
            ojson::array({entry_json(4294967295, "late", "/late.sav")}).dump());

  set_mtime(card / "Saves/late.sav", 4294967296);
  EXPECT_EQ(error("list_saves_on_pocket", json::object()),
            "The modification time of \"" + (card / "Saves/late.sav").string() + "\" lies outside 1970 to 2106");
}

// A backup is recognised by "tessary-save-backup__" at any place in its name, whatever the
// extension, so the .txt file counts. One underscore is not enough, and subfolders are not
// searched. Filenames come without the leading slash that card listings have.
TEST_F(SavesTest, ListsTheBackupsInAFolderByName) {
  write("backups/tessary-save-backup__1700000000.zip", "first", kTopTime);
  write("backups/old-tessary-save-backup__x.txt", "foreign", kGameTime);
  write("backups/tessary-save-backup.zip", "single underscore");
  write("backups/notes.txt", "notes");
  write("backups/inner/tessary-save-backup__1.zip", "in a subfolder");

  ojson reply = ok("list_backup_saves", {{"backupPath", backups.string()}});
  // Assigning to a key that is already there keeps its place, so "files" still comes before
  // "exists" in the dump.
  reply["files"] = by_filename(reply["files"]);
  ojson expected;
  expected["files"] = {entry_json(kGameTime, "foreign", "old-tessary-save-backup__x.txt"),
                       entry_json(kTopTime, "first", "tessary-save-backup__1700000000.zip")};
  expected["exists"] = true;
  EXPECT_EQ(reply.dump(), expected.dump());
}

// A missing folder and an empty one both give no files and differ only in "exists". A path that
// leads to a plain file is an error, and so is a relative path.
TEST_F(SavesTest, BackupFolderThatIsMissingEmptyOrNoFolder) {
  EXPECT_EQ(ok("list_backup_saves", {{"backupPath", (base / "nothing").string()}}).dump(),
            R"({"files":[],"exists":false})");
  EXPECT_EQ(ok("list_backup_saves", {{"backupPath", backups.string()}}).dump(), R"({"files":[],"exists":true})");

  write("plain.txt", "a file");
  EXPECT_EQ(error("list_backup_saves", {{"backupPath", (base / "plain.txt").string()}}),
            "Cannot list the backup folder \"" + (base / "plain.txt").string() + "\": Not a directory (os error 20)");
  EXPECT_EQ(error("list_backup_saves", {{"backupPath", "backups"}}), R"(Path "backups" is not absolute)");
}

// Only plain files are backups: a folder of that name used to fail the
// listing and every backup after the archive was written.
TEST_F(SavesTest, AFolderNamedLikeABackupIsNoBackup) {
  fs::create_directories(backups / "tessary-save-backup__5.zip");
  write("backups/tessary-save-backup__1700000000.zip", "first", kTopTime);
  ojson listed = ok("list_backup_saves", {{"backupPath", backups.string()}});
  // The array is spelled out because braces around a single JSON value may be taken as a copy of
  // that value instead of a list of one.
  EXPECT_EQ(listed["files"].dump(), ojson::array({entry_json(kTopTime, "first", "tessary-save-backup__1700000000.zip")}).dump());
  // The limit of one backup is reached with the folder's matching name still present; the folder
  // must neither fail the command nor be removed by it.
  EXPECT_EQ(ok("backup_saves", {{"savePaths", {"top.sav"}}, {"zipPath", backups.string()}, {"maxCount", 1}}), true);
  EXPECT_TRUE(fs::is_directory(backups / "tessary-save-backup__5.zip"));
}

// One such name used to fail the listing, and then the hash cache could not
// be written at exit.
TEST_F(SavesTest, ASaveWhoseNameIsNotUtf8IsLeftOutOnceAndTheRestListed) {
  ctx.hash_cache = hash_cache = settled_hash_cache();
  // The bytes FF and FE occur in no valid UTF-8 text, so this name cannot go into a JSON string.
  write("card/Saves/GB/\xff\xfe.sav", "odd name");
  LogRecorder log;
  const ojson expected = {entry_json(kGameTime, "game-boy", "/GB/Game.sav"),
                          entry_json(kAdvanceTime, "advance", "/GBA/deep/Adv.sav"),
                          entry_json(kTopTime, "top", "/top.sav")};
  EXPECT_EQ(by_filename(ok("list_saves_on_pocket", json::object())).dump(), expected.dump());
  EXPECT_EQ(log.count("Left 1 files out of the listing of"), 1u);
  const EncodedHashCache encoded = encode_hash_cache(*hash_cache->read());
  // Nothing left out here means that the odd name did not get into the cache at all, rather than
  // being dropped while encoding. The three regular saves then survive the round trip through
  // bytes.
  EXPECT_EQ(encoded.left_out, 0u);
  EXPECT_EQ(decode_hash_cache(encoded.bytes).value().crc32_cache.size(), 3u);
}

TEST_F(SavesTest, OurTemporaryFilesAreNeverSavesOrBackupsAndStaleOnesGo) {
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
  write("card/Saves/GB/.tessary-tmp-AAAAAAAAAAAA", "half a save");
  write("backups/.tessary-tmp-BBBBBBBBBBBB", "half a backup tessary-save-backup__");
  write("backups/.tessary-tmp-CCCCCCCCCCCC", "a backup being written");
  // Age separates the two temporary files: this one, an hour old, is gone after the listings,
  // while the one just written stays, as its backup may still be in progress.
  fs::last_write_time(backups / ".tessary-tmp-BBBBBBBBBBBB", earlier);
  write("backups/tessary-save-backup__1700000000.zip", "first", kTopTime);

  const ojson saves = by_filename(ok("list_saves_on_pocket", json::object()));
  ASSERT_EQ(saves.size(), 3u);
  for (const auto& save : saves) EXPECT_EQ(save["filename"].get<std::string>().find(".tessary-tmp-"), std::string::npos);
  EXPECT_EQ(ok("list_backup_saves", {{"backupPath", backups.string()}})["files"].size(), 1u);
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{".tessary-tmp-CCCCCCCCCCCC", "tessary-save-backup__1700000000.zip"}));
}

// make_zip stamps both entries with kGameTime, so top.sav is expected with that time and not with
// the kTopTime of the file on the card: times and CRCs come from the archive.
TEST_F(SavesTest, ListsTheSavesInsideABackupAndRemovesWhatItExtracted) {
  const fs::path zip = make_zip("tessary-save-backup__1.zip", {{"GB/Game.sav", "old-game"}, {"top.sav", "old-top"}});
  const ojson expected = {entry_json(kGameTime, "old-game", "/GB/Game.sav"), entry_json(kGameTime, "old-top", "/top.sav")};
  EXPECT_EQ(by_filename(ok("list_saves_in_zip", {{"zipPath", zip.string()}})).dump(), expected.dump());
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  // Fresh copies are not worth caching.
  EXPECT_TRUE(hash_cache->read()->crc32_cache.empty());
}

// Listing used to unpack the whole archive: a small archive could fill the
// disk. Now nothing is written, so a 1 MiB file-size limit does not matter.
TEST_F(SavesTest, ListsTheSavesInsideABackupWithoutUnpackingIt) {
  // The large entry holds 8 MiB, eight times the limit set below. The archive is made before the
  // limit applies, in the parent process.
  const fs::path zip = make_zip("tessary-save-backup__1.zip", {{"big.sav", std::string(8 << 20, '\0')}, {"GB/Game.sav", "old-game"}});
  const json arguments = {{"zipPath", zip.string()}};
  // The result is returned as an exit code because this runs in a child process, whose failed
  // expectations would not count in the parent.
  const auto listed = [&] {
    const CommandArgs args(arguments);
    auto reply = table.at("list_saves_in_zip")(ctx, args);
    return reply && reply->size() == 2 && (*reply)[0]["filename"] == "/big.sav" ? 0 : 1;
  };
  // EXPECT_EXIT runs the statement in a child, so the file-size limit and the ignored SIGXFSZ do
  // not reach later tests. With the signal ignored, a write past the limit fails with an error
  // instead of killing the child. _Exit skips exit handlers and static destructors.
  EXPECT_EXIT(std::_Exit(under_file_size_limit(1 << 20, listed)), ::testing::ExitedWithCode(0), "");
}

TEST_F(SavesTest, RefusesABackupThatDeclaresFarMoreThanSaves) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> declared;  // entry index, size
    std::string message_end;
  };
  // In the first case each entry declares 805306368 bytes, below the limit alone, but together
  // they make 1610612736, above 1073741824. In the second the total is fine, but 64 MiB is claimed
  // for an entry made from 100 bytes.
  const std::vector<Case> cases = {
      {"more than a backup can hold", {{0, 0x30000000}, {1, 0x30000000}},
       "its entries would unpack to more than the 1073741824 bytes a save backup can hold"},
      {"packed tighter than any save", {{1, 64 << 20}}, "its entry \"GB/Game.sav\" would unpack 67108864 bytes from "},
  };
  for (const auto& c : cases) {
    const fs::path zip = make_zip("hostile.zip", {{"top.sav", "top"}, {"GB/Game.sav", std::string(100, 'g')}});
    for (const auto& [index, size] : c.declared) declare_entry_size(zip, index, size);
    const std::string start = "Refusing the backup \"" + zip.string() + "\": " + c.message_end;
    const std::string listing = error("list_saves_in_zip", {{"zipPath", zip.string()}});
    EXPECT_TRUE(listing.starts_with(start)) << c.what << ": " << listing;
    // In the second case top.sav itself has an honest size, yet restoring it is refused: one bad
    // entry condemns the whole archive.
    const std::string restoring = error("restore_save", {{"zipPath", zip.string()}, {"filePath", "/top.sav"}});
    EXPECT_TRUE(restoring.starts_with(start)) << c.what << ": " << restoring;
    EXPECT_EQ(read("card/Saves/top.sav"), "top") << c.what;
  }
}

// Listing treats a file it cannot open as a zip like an empty backup and must leave its bytes as
// they were. A relative path is still an error.
TEST_F(SavesTest, ListsNothingForAMissingFileAnEmptyArchiveOrOneThatIsNoZip) {
  const fs::path empty = make_zip("empty.zip", {});
  write("backups/cut-short.zip", "PK\x03\x04 and no central directory");
  for (const fs::path& zip : {base / "nothing.zip", empty, backups / "cut-short.zip"}) {
    EXPECT_EQ(ok("list_saves_in_zip", {{"zipPath", zip.string()}}), ojson::array()) << zip;
  }
  EXPECT_EQ(read("backups/cut-short.zip"), "PK\x03\x04 and no central directory");
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  EXPECT_EQ(error("list_saves_in_zip", {{"zipPath", "backups/empty.zip"}}), R"(Path "backups/empty.zip" is not absolute)");
}

TEST_F(SavesTest, RefusesToListABackupWhoseEntriesLeaveTheFolder) {
  for (const char* name : {"../escape.sav", "/abs.sav"}) {
    const fs::path zip = make_zip("evil.zip", {{"GB/Game.sav", "fine"}, {name, "evil"}});
    EXPECT_EQ(error("list_saves_in_zip", {{"zipPath", zip.string()}}),
              fmt::format("Cannot extract the backup: Refusing zip entry {}: its path leaves the destination folder", name));
    // Unpacked straight into the temporary folder, "../escape.sav" would land here; from a folder
    // one level deeper it would land in tmp, which the next check covers.
    EXPECT_FALSE(fs::exists(base / "escape.sav"));
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tessary::testing
