/*
 * Checks listing, CRC lookup and extraction of zip archives on small zips that the fixture writes
 * to a temporary card. Expected failures come back as error values, so the tests look at
 * has_value() and the error text.
 */
#include "features/files_from_zip/files_from_zip.h"

#include <gtest/gtest.h>

#include "features/required_files/card_fixture.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

class FilesFromZipTest : public ::testing::Test {
 protected:
  FilesFromZipTest() {
    // Only `.DS_Store` starts with a dot as a whole entry name. `dir/.hidden` has its dot after
    // the folder part, so the listing keeps it.
    card.zip("a.zip", {{".DS_Store", "mac"}, {"game.rom", "rom"}, {"dir/", ""}, {"dir/.hidden", "h"}});
    card.zip("dots.zip", {{".a", "1"}});
    // The harmless entry comes first, so a refusal that leaves no fine.bin behind shows that
    // nothing is kept from a partly good archive.
    card.zip("escape.zip", {{"fine.bin", "fine"}, {"../x.bin", "out"}});
    card.write("not.zip", "plain text");
  }
  testing::TempCard card;
};

TEST_F(FilesFromZipTest, ListsNamesWithoutLeadingDots) {
  EXPECT_EQ(files_from_zip::list_zip_entry_names(card.root() / "a.zip").value(),
            (std::vector<std::string>{"game.rom", "dir/", "dir/.hidden"}));
  EXPECT_TRUE(files_from_zip::list_zip_entry_names(card.root() / "dots.zip").value().empty());
}

TEST_F(FilesFromZipTest, ReadsTheRecordedCrcByExactName) {
  EXPECT_EQ(files_from_zip::zip_entry_crc32(card.root() / "a.zip", "game.rom").value(), testing::crc_of("rom"));
  // The lookup is case-sensitive: game.rom exists, GAME.ROM does not.
  auto missing = files_from_zip::zip_entry_crc32(card.root() / "a.zip", "GAME.ROM");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "no entry named GAME.ROM in the zip archive");
}

TEST_F(FilesFromZipTest, FilesThatAreNotZipsFailEverywhere) {
  const fs::path bad = card.root() / "not.zip";
  EXPECT_FALSE(files_from_zip::list_zip_entry_names(bad).has_value());
  EXPECT_FALSE(files_from_zip::zip_entry_crc32(bad, "x").has_value());
  EXPECT_FALSE(files_from_zip::extract_zip(bad, card.base() / "out").has_value());
}

TEST_F(FilesFromZipTest, ExtractionRefusesEntriesThatLeaveTheFolder) {
  const fs::path zip = card.root() / "escape.zip";
  auto refused = files_from_zip::extract_zip(zip, card.base() / "out");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Failed to extract " + zip.string());
  EXPECT_FALSE(fs::exists(card.base() / "x.bin"));
  EXPECT_FALSE(fs::exists(card.base() / "out/fine.bin"));

  // The target folder was not created by the test, so extraction has to make it.
  ASSERT_TRUE(files_from_zip::extract_zip(card.root() / "a.zip", card.base() / "in").has_value());
  EXPECT_TRUE(fs::is_regular_file(card.base() / "in/game.rom"));
}

}  // namespace
}  // namespace tessary
