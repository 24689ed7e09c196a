/*
 * Checks how a data slot file gets its status from three sources: the card, loose or zipped root
 * copies, and archive metadata items. Root copies are judged by MD5 and take precedence over
 * archive items, which are judged by CRC32. With neither source, presence on the card decides. The
 * helper wraps one file record in a call to compute_file_statuses and hands back its status, while
 * the fixture keeps the temporary card, the hash cache and the progress events received.
 */
#include "features/required_files/check_file_status.h"

#include <gtest/gtest.h>

#include "card_fixture.h"
#include "support/json_record.h"

namespace tessary {
namespace {

using testing::crc_of;
using testing::md5_of;

// The two texts differ, so their MD5s tell a card copy from a root copy.
const std::string kCard = "card copy";
const std::string kRoot = "root copy";

// Only the name and CRC are filled in; a test that needs another field, such as the size, sets it
// on the returned item.
RawMetadataItem item(std::string name, std::optional<std::string> crc32) {
  return {std::move(name), std::move(crc32), std::nullopt, std::nullopt, std::nullopt};
}

class FileStatusTest : public ::testing::Test {
 protected:
  // The file is written under gb only. The helper's gbc path has the same file name but nothing
  // behind it, which is how on_card = false is produced.
  FileStatusTest() { card.write("Assets/gb/common/x.bin", kCard); }

  // The status of one file named x.bin, on the card or not.
  std::expected<DataSlotFileStatus, Error> status(bool on_card, std::optional<std::string> md5,
                                                  std::vector<RawMetadataItem> items, std::vector<RootFile> roots) {
    const std::string path = on_card ? "Assets/gb/common/x.bin" : "Assets/gbc/common/x.bin";
    std::vector<DataSlotFile> files{{"x.bin", path, true, {}, std::move(md5)}};
    auto decided = required_files::compute_file_statuses(std::move(files), std::move(items), std::move(roots),
                                                         ProgressTracker([this](ProgressEvent e) { events.push_back(e); }),
                                                         card.root(), cache);
    // One record goes in, so front() is the record asked about. An error is passed on, because a
    // failed call yields no statuses at all.
    if (!decided) return std::unexpected(decided.error());
    return decided->front().status;
  }

  testing::TempCard card;
  // All calls within one test share this cache, and GoogleTest builds a fresh fixture for each
  // test, so no hashes carry over between tests.
  std::shared_ptr<SharedHashCache> cache = std::make_shared<SharedHashCache>();
  std::vector<ProgressEvent> events;
};

TEST_F(FileStatusTest, RootCopiesAreComparedByMd5) {
  const RootFile root = root_file::UnZipped{"x.bin", 1, md5_of(kRoot)};
  // The CRC here is a plain 1, while the MD5 is taken from the card's text, so this copy equals
  // the card by MD5.
  const RootFile same_as_card = root_file::Zipped{"a.zip", "x.bin", 1, md5_of(kCard)};
  const RawMetadataItem matching_archive = item("x.bin", fmt::format("{:08x}", crc_of(kCard)));
  // With a slot MD5, the card is tried first, then the root copy. For md5_of(kRoot) the card's
  // text fails and the root's MD5 fits, giving FoundAtRoot; for md5_of("third") both fail, giving
  // RootNeedsUpdate. Without a slot MD5, the root copy is compared with the card instead. A file
  // absent from the card is FoundAtRoot even when the MD5 disagrees.
  const struct {
    const char* what;
    bool on_card;
    std::optional<std::string> md5;
    RootFile root;
    DataSlotFileStatus expected;
  } cases[] = {
      {"card matches slot", true, md5_of(kCard), root, file_status::Exists{}},
      {"root matches slot", true, md5_of(kRoot), root, file_status::FoundAtRoot{root}},
      {"neither matches", true, md5_of("third"), root, file_status::RootNeedsUpdate{root}},
      {"upper-case slot md5 never matches", true, "0123456789ABCDEF0123456789ABCDEF", root,
       file_status::RootNeedsUpdate{root}},
      {"no slot md5, root equals card", true, std::nullopt, same_as_card, file_status::Exists{}},
      {"no slot md5, root differs", true, std::nullopt, root, file_status::FoundAtRoot{root}},
      {"absent, root of another md5", false, md5_of("third"), root, file_status::FoundAtRoot{root}},
  };
  for (const auto& c : cases) {
    // The archive item is ignored wherever a root copy exists.
    auto decided = status(c.on_card, c.md5, {matching_archive}, {c.root});
    ASSERT_TRUE(decided.has_value()) << c.what << ": " << decided.error().text();
    // Comparing the JSON text covers the nested root record too and makes a failure print both
    // sides readably.
    EXPECT_EQ(json::to_text(*decided), json::to_text(c.expected)) << c.what;
  }
}

TEST_F(FileStatusTest, ArchiveItemsAreComparedByCrc) {
  const std::string crc = fmt::format("{:08x}", crc_of(kCard));
  const std::string upper = fmt::format("{:08X}", crc_of(kCard));
  // The CRC text is read as a hexadecimal number, not compared as text: case, a leading plus and
  // extra zeros make no difference. A 0x prefix, a trailing space, a minus sign or no digits at
  // all make it unusable, and so does "1" + crc, whose nine significant digits exceed 32 bits. An
  // unusable or absent CRC counts as a mismatch, not as an error.
  const struct {
    std::optional<std::string> crc32;
    bool exists;
  } cases[] = {
      {crc, true},         {upper, true},         {"+" + upper, true}, {"0000" + crc, true},
      {"0x" + crc, false}, {crc + " ", false},    {"-" + crc, false},  {"", false},
      {"+", false},        {"1" + crc, false},    {std::nullopt, false}, {"deadbeef", false},
  };
  for (const auto& c : cases) {
    // This slot MD5 does not fit the card's text, yet matching CRCs still give Exists, so the slot
    // MD5 has no say when only an archive item is present.
    auto decided = status(true, md5_of("ignored"), {item("x.bin", c.crc32)}, {});
    ASSERT_TRUE(decided.has_value()) << decided.error().text();
    // The item's CRC is reported in its original spelling, and an absent one becomes an empty
    // string.
    const DataSlotFileStatus expected =
        c.exists ? DataSlotFileStatus(file_status::Exists{})
                 : DataSlotFileStatus(file_status::NeedsUpdateFromArchive{{"x.bin", c.crc32.value_or(""), {}, {}}});
    EXPECT_EQ(*decided, expected) << c.crc32.value_or("(none)");
  }
}

TEST_F(FileStatusTest, PresenceAloneDecidesWithoutSources) {
  // The slot's MD5 is wrong for the card's text, but with no copy to replace the file from, it
  // still counts as Exists.
  EXPECT_EQ(status(true, md5_of("other"), {}, {}).value(), DataSlotFileStatus(file_status::Exists{}));
  EXPECT_EQ(status(false, std::nullopt, {}, {}).value(), DataSlotFileStatus(file_status::NotFound{}));
  // There is no card file to compare with here, so the CRC "1" is just carried into the result.
  EXPECT_EQ(status(false, std::nullopt, {item("x.bin", "1")}, {}).value(),
            DataSlotFileStatus(file_status::MissingButOnArchive{{"x.bin", "1", {}, {}}}));
}

TEST_F(FileStatusTest, ArchiveNamesWithTheFolderComeFirstAndLaterItemsWin) {
  RawMetadataItem sized = item("common/x.bin", "2");
  sized.size = DecimalU64{9};
  // The bare name matches too, but loses to the name that includes the parent folder. Of the two
  // common/x.bin items the later one wins, so CRC "2" and size 9 are expected rather than "0".
  auto decided = status(false, std::nullopt, {item("x.bin", "1"), item("common/x.bin", "0"), sized}, {});
  EXPECT_EQ(decided.value(), DataSlotFileStatus(file_status::MissingButOnArchive{{"common/x.bin", "2", {}, DecimalU64{9}}}));

  // A root copy is matched by the file's name only.
  auto by_path = status(false, std::nullopt, {}, {root_file::Zipped{"a.zip", "common/x.bin", 1, "m"}});
  EXPECT_EQ(by_path.value(), DataSlotFileStatus(file_status::NotFound{}));
}

TEST_F(FileStatusTest, EachFileSendsItsNameAndAUnit) {
  card.write("Assets/gb/common/y.bin", "y");
  ProgressTracker tracker([this](ProgressEvent e) { events.push_back(e); });
  tracker.push_stage(2);
  // The second file is not required, yet it reports progress just like the first.
  std::vector<DataSlotFile> files{{"x.bin", "Assets/gb/common/x.bin", true, {}, std::nullopt},
                                  {"y.bin", "Assets/gb/common/y.bin", false, {}, std::nullopt}};
  // The tracker is moved into the call, so progress can only be read from the events its callback
  // stored.
  auto decided =
      required_files::compute_file_statuses(std::move(files), {}, {}, std::move(tracker), card.root(), cache);
  ASSERT_TRUE(decided.has_value());
  // Two events per file: first the message with its name, then the completed unit. Names are
  // therefore at 0 and 2, units at 1 and 3.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].message->param, "x.bin");
  EXPECT_EQ(events[1].complete_units, 1u);
  EXPECT_EQ(events[2].message->param, "y.bin");
  EXPECT_EQ(events[3].complete_units, 2u);
  EXPECT_EQ(events[3].total_units, 22u);  // the full stage is held one short and a stage of 10 opens

  events.clear();
  // An empty list is a success with an empty result, and not even a stage change reaches the
  // callback.
  EXPECT_TRUE(required_files::compute_file_statuses({}, {}, {}, ProgressTracker([this](ProgressEvent e) {
                                                      events.push_back(e);
                                                    }),
                                                    card.root(), cache)
                  ->empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(FileStatusTest, AFolderWhereAFileShouldBeFailsOnlyWhenHashed) {
  // A folder passes an existence check but cannot be read as a file, which separates the paths
  // that hash from those that do not.
  std::filesystem::create_directories(card.root() / "Assets/gb/common/dir.bin");
  const auto decide = [&](std::vector<RawMetadataItem> items) {
    std::vector<DataSlotFile> files{{"dir.bin", "Assets/gb/common/dir.bin", true, {}, std::nullopt}};
    return required_files::compute_file_statuses(std::move(files), std::move(items), {},
                                                 ProgressTracker([](ProgressEvent) {}), card.root(), cache);
  };
  EXPECT_EQ(decide({})->front().status, DataSlotFileStatus(file_status::Exists{}));
  // The archive item forces a CRC comparison, so the folder is now opened and read. The failure
  // ends the whole call instead of becoming a status of that one record.
  auto failed = decide({item("dir.bin", "0")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tessary
