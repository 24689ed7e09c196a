/*
 * Checks how the root of a card folder is scanned into records of name, CRC-32 and MD5. The
 * fixture builds a tree in which the files to be found stand next to near misses, and each test
 * scans it, some after adding an archive, then compares names, digests or the error text. One hash
 * cache serves the scans of a test, so digests planted between two scans show whether the second
 * one used it.
 */
#include "features/root_files/root_files.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/settled_hash_cache.h"
#include "features/required_files/card_fixture.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::crc_of;
using testing::md5_of;

using Extensions = std::optional<std::vector<std::string>>;

class RootFilesTest : public ::testing::Test {
 protected:
  // Without a filter, only game.rom, other.ROM, bios.ZIP and disk.bin are found here. Hidden
  // names, names without an extension and everything in folders drop out. In pack.zip the hidden
  // .DS_Store is passed over, disk.bin counts as the first entry and disk2.bin is ignored;
  // dots.zip has nothing but dotted paths and yields no record.
  RootFilesTest() {
    card.write("game.rom", "game");
    card.write(".hidden.rom", "hidden");
    card.write("other.ROM", "other");
    card.write("notes", "no extension");
    card.write("bios.ZIP", "not treated as a zip");
    card.write("bios/x.rom", "in a folder");
    card.write("x.rom/inside.bin", "a folder named like a file");
    card.zip("pack.zip", {{".DS_Store", "mac"}, {"disk.bin", "disk-1"}, {"disk2.bin", "disk-2"}});
    card.zip("dots.zip", {{".a", "1"}, {".b/c.bin", "2"}});
  }

  // Sorted, so that tests don't depend on the order of the scan. For a zipped record the name is
  // that of the entry, not of the archive.
  std::vector<std::string> names(const std::vector<RootFile>& files) {
    std::vector<std::string> out;
    for (const RootFile& file : files) out.push_back(file.match_name());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempCard card;
  std::shared_ptr<SharedHashCache> cache = testing::settled_hash_cache();
};

TEST_F(RootFilesTest, RecordsLooseFilesAndTheFirstEntryOfEachZip) {
  auto found = root_files::scan_root_files(std::vector<std::string>{"rom", "bin", "key"}, card.root(), cache);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  std::map<std::string, RootFile> by_name;
  for (const RootFile& file : *found) by_name.emplace(file.match_name(), file);
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name.at("game.rom"), RootFile(root_file::UnZipped{"game.rom", crc_of("game"), md5_of("game")}));
  EXPECT_EQ(by_name.at("disk.bin"),
            RootFile(root_file::Zipped{"pack.zip", "disk.bin", crc_of("disk-1"), md5_of("disk-1")}));
}

TEST_F(RootFilesTest, FiltersByExactExtension) {
  // No filter and an empty filter are opposites: nullopt lets every extension through, an empty
  // list none. Case counts, so "rom" leaves out other.ROM, and bios.ZIP is matched as a loose
  // file.
  const struct {
    Extensions extensions;
    std::vector<std::string> names;
  } cases[] = {
      {std::nullopt, {"bios.ZIP", "disk.bin", "game.rom", "other.ROM"}},
      {std::vector<std::string>{"rom"}, {"game.rom"}},
      {std::vector<std::string>{"ROM", "ZIP"}, {"bios.ZIP", "other.ROM"}},
      {std::vector<std::string>{}, {}},
  };
  for (const auto& c : cases) {
    auto found = root_files::scan_root_files(c.extensions, card.root(), cache);
    ASSERT_TRUE(found.has_value()) << found.error().text();
    EXPECT_EQ(names(*found), c.names);
  }
}

TEST_F(RootFilesTest, AZipEntryWithoutExtensionPassesAnyFilter) {
  // README has no extension and passes even the empty list, while the loose file notes never does.
  // In text.zip the first entry fails the filter and y.rom is not tried in its place.
  card.zip("plain.zip", {{"README", "text"}, {"x.rom", "rom"}});
  card.zip("text.zip", {{"readme.txt", "text"}, {"y.rom", "rom"}});
  auto found = root_files::scan_root_files(std::vector<std::string>{}, card.root(), cache);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(names(*found), std::vector<std::string>{"README"});
}

TEST_F(RootFilesTest, ADamagedZipIsLoggedAndSkipped) {
  // The recorder has to exist before the scan to catch its line.
  testing::LogRecorder log;
  card.write("broken.zip", "PK this is not a zip");
  auto found = root_files::scan_root_files(std::vector<std::string>{"rom", "bin"}, card.root(), cache);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(names(*found), (std::vector<std::string>{"disk.bin", "game.rom"}));
  const auto lines = log.matching("Unzip error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[tessary::root_files][ERROR] Unzip error: invalid zip archive")) << lines[0];
}

TEST_F(RootFilesTest, AFolderAsFirstEntryCannotBeHashed) {
  // Unlike a damaged zip, this fails the whole scan and no records are returned.
  card.zip("folders.zip", {{"roms/", ""}, {"roms/a.bin", "a"}});
  auto found = root_files::scan_root_files(std::nullopt, card.root(), cache);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "Failed to hash roms/ from zip");
}

TEST_F(RootFilesTest, DigestsComeFromTheCacheWithoutTemporaryPaths) {
  ASSERT_TRUE(root_files::scan_root_files(std::nullopt, card.root(), cache).has_value());
  {
    auto entries = cache->read();
    for (const auto& [key, md5] : entries->md5_cache) {
      EXPECT_TRUE(key.path().starts_with(card.root().native())) << key.path();
    }
    EXPECT_EQ(entries->md5_cache.size(), 4u);  // three loose files and one zip entry
  }

  // Cached digests are what a second scan reports, so it need not read the files.
  const HashKey game{card.root() / "game.rom", get_mtime_secs(card.root() / "game.rom").value()};
  // A zipped entry is keyed by the archive's path with the entry name appended, as in
  // pack.zip/disk.bin, and by the archive's own modification time.
  const HashKey disk{fs::path((card.root() / "pack.zip").native() + "/disk.bin"),
                     get_mtime_secs(card.root() / "pack.zip").value()};
  {
    auto entries = cache->write();
    // The files stay as they are, so the keys still match. A scan that hashed again would report
    // the real MD5s instead of these, and at() throws if a key was never cached.
    entries->md5_cache.at(game).value = "cached-game";
    entries->crc32_cache.at(game).value = 7;
    entries->md5_cache.at(disk).value = "cached-disk";
  }
  auto again = root_files::scan_root_files(std::vector<std::string>{"rom", "bin"}, card.root(), cache);
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->size(), 2u);
  for (const RootFile& file : *again) {
    EXPECT_EQ(file.md5(), file.match_name() == "game.rom" ? "cached-game" : "cached-disk");
  }
}

TEST_F(RootFilesTest, AnUnreadableRootFails) {
  // A missing root is an error, not an empty result.
  auto found = root_files::scan_root_files(std::nullopt, card.root() / "missing", cache);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessary
