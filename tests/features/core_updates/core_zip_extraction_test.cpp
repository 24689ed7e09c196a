/*
 * Runs the core zip extraction against a temporary card and inspects what ends up on disk. Each
 * test builds a zip in memory, passes its bytes with the update and retain flags, and then
 * compares the card's files, the returned error or the log. Two kinds of outcome are kept apart:
 * an unwanted or unsafe entry is skipped while the rest is installed, whereas a damaged zip or a
 * folder that cannot be made fails the whole call. After a failure the card must also hold no
 * temporary files.
 */
#include "features/core_updates/core_zip_extraction.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace tessary::core_updates {
namespace {

using testing::LogRecorder;
using testing::TempCard;
namespace fs = std::filesystem;
using testing::zip_bytes;

// The extraction takes bytes while the zip helpers return a string, so the characters are copied
// one for one, zero bytes included.
std::vector<uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The defaults stand for a plain install; tests about updating pass the flags themselves. The
// entry order is kept in the zip.
std::expected<void, Error> extract(const TempCard& card, const std::vector<std::pair<std::string, std::string>>& entries,
                                   bool is_update = false, bool retain = false) {
  return extract_core_zip_blocking(as_bytes(zip_bytes(entries)), *CardFolders::open(card.root()), is_update, retain);
}

// Looks through the whole card, since a temporary file may lie in a subfolder next to its target
// and not at the root.
bool has_temporary_files(const TempCard& card) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(card.root())) {
    if (entry.path().filename().string().starts_with(".tessary-tmp-")) return true;
  }
  return false;
}

// Covers what is filtered out: files at the top level, unknown folders such as Docs, names
// starting with a dot, and __MACOSX at any depth. None of these makes the call fail.
TEST(CoreZipExtractionTest, WritesOnlyTheCardFolders) {
  TempCard card;
  card.write("Cores/a.b/core.json", "old");
  auto done = extract(card, {{"README.txt", "read me"},
                             {"Docs/manual.txt", "manual"},
                             {"Cores/", ""},
                             {"Cores/a.b/core.json", "new"},
                             {"CORES/c.d/x.bin", "upper"},
                             {"Assets/ab/common/", ""},
                             {"Assets/ab/.keep", "hidden"},
                             {"Assets/ab/.DS_Store", "junk"},
                             {"__MACOSX/Cores/a.b/._core.json", "junk"},
                             {"Cores/__MACOSX/y", "junk"},
                             {"presets/a.b/p.json", "preset"},
                             {"Settings/a.b/s.json", "setting"},
                             {"Platforms/ab.json", "platform"}});
  ASSERT_TRUE(done.has_value()) << done.error().text();
  // Top folders match in any letter case but keep the spelling of the zip, so "CORES" and "Cores"
  // are separate folders here, which takes a case-sensitive file system. The listing is sorted by
  // byte value, which puts "CORES" before "Cores" and lowercase "presets" last. "Assets/ab/common"
  // shows that an empty folder entry is created.
  EXPECT_EQ(card.listing(), (std::vector<std::string>{"Assets", "Assets/ab", "Assets/ab/common", "CORES", "CORES/c.d",
                                                      "CORES/c.d/x.bin", "Cores", "Cores/a.b", "Cores/a.b/core.json",
                                                      "Platforms", "Platforms/ab.json", "Settings", "Settings/a.b",
                                                      "Settings/a.b/s.json", "presets", "presets/a.b",
                                                      "presets/a.b/p.json"}));
  EXPECT_EQ(card.read("Cores/a.b/core.json"), "new");
}

// Bad names are dropped one at a time and the call still succeeds. A "." component is harmless and
// disappears, so "Cores/a.b/./kept.bin" lands at "Cores/a.b/kept.bin".
TEST(CoreZipExtractionTest, RefusesNamesThatClimbOutOrAreAbsolute) {
  TempCard card;
  auto done = extract(card, {{"../Cores/x.bin", "climbs"},
                             {"Cores/../../escape.bin", "climbs"},
                             {"/Cores/abs.bin", "absolute"},
                             {"Cores/a.b/./kept.bin", "kept"}});
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(card.listing(), (std::vector<std::string>{"Cores", "Cores/a.b", "Cores/a.b/kept.bin"}));
  // From the card root, "Cores/../../escape.bin" would resolve to the folder above the card, so
  // that is the place to look.
  EXPECT_FALSE(std::filesystem::exists(card.base() / "escape.bin"));
}

// A link already on the card must not carry an entry off it.
TEST(CoreZipExtractionTest, NeverWritesThroughALinkThatLeavesTheCard) {
  const struct {
    const char* link;  // relative to the card root, pointing at a folder outside it
    const char* entry;
  } cases[] = {
      {"Cores/Link.Core", "Cores/Link.Core/core.json"},
      {"Cores/Link.Core", "Cores/Link.Core/deeper/"},
      {"Assets", "Assets/gb/common/x.bin"},
  };
  // The three rows cover a file behind a link, a folder entry behind a link, and a link that
  // replaces a whole top folder.
  for (const auto& c : cases) {
    TempCard card;
    const fs::path outside = card.base() / "outside";
    fs::create_directories(outside);
    // The link needs an existing parent. For "Assets" that parent is the card root itself, which
    // already exists, and creating it again does no harm.
    fs::create_directories((card.root() / c.link).parent_path());
    fs::create_directory_symlink(outside, card.root() / c.link);
    // Must exist before the extraction runs, or the warning would be missed.
    LogRecorder log;
    auto done = extract(card, {{c.entry, "escaped"}, {"Cores/a.b/core.json", "kept"}});
    ASSERT_TRUE(done.has_value()) << c.entry << ": " << done.error().text();
    EXPECT_TRUE(fs::is_empty(outside)) << c.entry;
    EXPECT_EQ(card.read("Cores/a.b/core.json"), "kept") << c.entry;
    // One refused entry gives one log line; the ordinary entry beside it must not add another.
    EXPECT_EQ(log.count("leaves the card folder"), 1u) << c.entry;
  }
}

// The user's platform files survive only when both flags are set. The option alone on an install
// changes nothing.
TEST(CoreZipExtractionTest, RetainsPlatformFilesOnlyWhenUpdatingWithTheOption) {
  const struct {
    const char* what;
    bool is_update;
    bool retain;
    const char* kept_json;
  } cases[] = {
      {"update retaining", true, true, "mine"},
      {"update replacing", true, false, "zip"},
      {"install with the option", false, true, "zip"},
  };
  for (const auto& c : cases) {
    TempCard card;
    card.write("Platforms/gb.json", "mine");
    card.write("Platforms/_images/gb.bin", "my image");
    card.write("platforms/lower.json", "mine");
    auto done = extract(card,
                        {{"Platforms/gb.json", "zip"},
                         {"Platforms/_images/gb.bin", "zip image"},
                         {"Platforms/new.json", "new"},
                         {"platforms/lower.json", "zip"}},
                        c.is_update, c.retain);
    ASSERT_TRUE(done.has_value()) << c.what << ": " << done.error().text();
    EXPECT_EQ(card.read("Platforms/gb.json"), c.kept_json) << c.what;
    EXPECT_EQ(card.read("Platforms/_images/gb.bin"), std::string(c.kept_json) == "mine" ? "my image" : "zip image")
        << c.what;
    // Retaining protects files that already exist; a platform file new to the card is still
    // written.
    EXPECT_EQ(card.read("Platforms/new.json"), "new") << c.what;
    // Only the exact "Platforms/" spelling is retained.
    EXPECT_EQ(card.read("platforms/lower.json"), "zip") << c.what;
  }
}

TEST(CoreZipExtractionTest, ABrokenZipLeavesTheCardAsItWas) {
  TempCard card;
  card.write("Cores/a.b/core.json", "old");
  // The first entry is the one damaged and the second stays intact, so a missing data.json later
  // shows that one bad entry stops the whole zip from being installed.
  std::string zip = zip_bytes({{"Cores/a.b/core.json", std::string(4096, 'n')}, {"Cores/a.b/data.json", "new"}});
  // Damage the first entry's compressed data, just after its local header.
  const auto u16 = [&](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
  // A local header has 30 fixed bytes, followed by the name and an extra field whose little-endian
  // lengths are at offsets 26 and 28. "Cores/a.b/core.json" has 19 characters, so without an extra
  // field the data starts at 49.
  const size_t data = 30 + u16(26) + u16(28);
  // XOR with a non-zero value is sure to change each of the four bytes, whatever the compressor
  // wrote.
  for (size_t i = data; i < data + 4; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5a);
  auto done = extract_core_zip_blocking(as_bytes(zip), *CardFolders::open(card.root()), true, false);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(card.read("Cores/a.b/core.json"), "old");
  EXPECT_FALSE(card.present("Cores/a.b/data.json"));
  EXPECT_FALSE(has_temporary_files(card));

  auto not_a_zip = extract_core_zip_blocking(as_bytes("not a zip"), *CardFolders::open(card.root()), true, false);
  EXPECT_FALSE(not_a_zip.has_value());
  EXPECT_FALSE(has_temporary_files(card));
}

// A plain file named "Cores" blocks the folder. The message names the full folder wanted,
// "Cores/a.b", and the system's own error is kept as the cause.
TEST(CoreZipExtractionTest, NamesTheFolderItCouldNotCreate) {
  TempCard card;
  card.write("Cores", "a file where the folder should be");
  auto done = extract(card, {{"Cores/a.b/core.json", "new"}});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "Failed to create " + (card.root() / "Cores/a.b").string());
  ASSERT_NE(done.error().cause(), nullptr);
  EXPECT_FALSE(has_temporary_files(card));
}

}  // namespace
}  // namespace tessary::core_updates
