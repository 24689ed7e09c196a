/*
 * Exercises the platform commands on a temporary card: listing platform data, loading images, and
 * moving platform files in and out of _archive. Most tests write files, call a command by name and
 * compare the reply or a snapshot of the whole tree. The retry tests call the platforms functions
 * directly instead, because those accept a reader or opener that can be made to fail. A file that
 * cannot be read is left out of the reply, while a bad id or a folder leading off the card fails
 * the whole command before anything moves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commands/platforms.h"
#include "fakes/card_commands.h"
#include "fakes/fake_app.h"
#include "features/platforms/platform_folders.h"
#include "services/file_locks.h"

namespace tessary::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The year goes in unquoted, so a caller can pass any JSON value, such as "\"1990\"" for a string
// or "-1" for a negative number.
std::string platform_json(const std::string& name, const std::string& year = "1990") {
  return R"({"platform":{"category":"Console","name":")" + name + R"(","manufacturer":"Maker","year":)" + year + "}}";
}

class PlatformsTest : public CardCommandsTest {
 protected:
  PlatformsTest() : CardCommandsTest("platforms_test") {
    write("card/Analogue_Pocket.json", "{}");
    bind_platform_commands(table);
  }
};

TEST_F(PlatformsTest, ListsActiveAndArchivedPlatformsAndLeavesOutWhatDoesNotRead) {
  struct File {
    std::string path;
    std::string content;
  };
  // 4294967295 is the largest year that fits in 32 unsigned bits. Unknown keys and another key
  // order do no harm. The id both exists in the active and the archived folder, and each must keep
  // its own data.
  const std::vector<File> files = {
      {"Platforms/gb.json", platform_json("Game Boy", "1989")},
      {"Platforms/max.json", platform_json("Max", "4294967295")},
      {"Platforms/extra.json",
       R"({"other":[1],"platform":{"year":1977,"name":"Extra","category":"Handheld","manufacturer":"M","x":true}})"},
      {"Platforms/text_year.json", platform_json("Text", "\"1990\"")},
      {"Platforms/negative.json", platform_json("Negative", "-1")},
      {"Platforms/fraction.json", platform_json("Fraction", "1990.5")},
      {"Platforms/no_maker.json", R"({"platform":{"category":"C","name":"N","year":1}})"},
      {"Platforms/.hidden.json", platform_json("Hidden")},
      {"Platforms/capital.JSON", platform_json("Capital")},
      {"Platforms/notes.txt", platform_json("Notes")},
      {"Platforms/both.json", platform_json("Both active")},
      {"Platforms/_archive/both.json", platform_json("Both archived")},
      {"Platforms/_archive/old.json", platform_json("Old", "1980")},
      {"Platforms/folder.json/inner.json", platform_json("Inner")},
  };
  for (const auto& file : files) write("card/" + file.path, file.content);
  // The target reads well, so the missing link entry in the reply shows that links are skipped as
  // such.
  fs::create_symlink(card / "Platforms/gb.json", card / "Platforms/link.json");

  ::testing::internal::CaptureStdout();
  const auto reply = ok("all_platform_data", json::object());
  const std::string printed = ::testing::internal::GetCapturedStdout();

  const auto platform = [](const std::string& category, const std::string& name, const std::string& maker,
                           uint64_t year) {
    return nlohmann::ordered_json{{"category", category}, {"name", name}, {"manufacturer", maker}, {"year", year}};
  };
  nlohmann::ordered_json expected;
  expected["active"] = {{"both", platform("Console", "Both active", "Maker", 1990)},
                        {"extra", platform("Handheld", "Extra", "M", 1977)},
                        {"gb", platform("Console", "Game Boy", "Maker", 1989)},
                        {"max", platform("Console", "Max", "Maker", 4294967295)}};
  expected["archived"] = {{"both", platform("Console", "Both archived", "Maker", 1990)},
                          {"old", platform("Console", "Old", "Maker", 1980)}};
  // Text is compared so that the order counts too: ids sorted, and the fields in the order the
  // lambda gives them.
  EXPECT_EQ(reply.dump(), expected.dump());

  // The column is where the parser stopped. For text_year the value's closing quote is character
  // 84 of the line; for no_maker it is the brace at 48 that closes the platform object, the first
  // point where the field is known to be missing.
  for (const std::string& message : {
           "Failed to parse JSON " + (card / "Platforms/text_year.json").string() +
               ": invalid type: string \"1990\", expected u32 at line 1 column 84\n",
           "Failed to parse JSON " + (card / "Platforms/negative.json").string() +
               ": invalid value: integer `-1`, expected u32 at line 1 column 84\n",
           "Failed to parse JSON " + (card / "Platforms/fraction.json").string() +
               ": invalid type: floating point `1990.5`, expected u32 at line 1 column 88\n",
           "Failed to parse JSON " + (card / "Platforms/no_maker.json").string() +
               ": missing field `manufacturer` at line 1 column 48\n",
       }) {
    EXPECT_NE(printed.find(message), std::string::npos) << message << "\nin:\n" << printed;
  }
  // A hidden file is passed over silently, unlike one that fails to parse.
  EXPECT_EQ(printed.find("hidden"), std::string::npos);
}

TEST_F(PlatformsTest, ACardWithoutPlatformsGivesEmptyReplies) {
  EXPECT_EQ(ok("all_platform_data", json::object()).dump(), R"({"active":{},"archived":{}})");
  EXPECT_EQ(ok("all_platform_images", json::object()).dump(), "{}");
  *state->pocket_path.write() = fs::path();
  // An empty card path is an error, whereas a card that merely lacks the folders gives empty
  // replies.
  EXPECT_EQ(error("all_platform_data", json::object()), "No card folder is open");
}

TEST_F(PlatformsTest, APlatformFileBusyForAMomentIsReadOnTheNextAttempt) {
  write("card/Platforms/busy.json", platform_json("Busy"));
  write("card/Platforms/gone.json", platform_json("Gone"));
  std::atomic<int> busy_attempts = 0;
  std::atomic<int> gone_attempts = 0;
  std::vector<Clock::time_point> gone_times;
  const platforms::TextReader reader = [&](const fs::path& path) -> std::expected<std::string, Error> {
    // The counter goes up after the comparison, so only the first attempt fails and the second
    // falls through to the real read.
    if (path.filename() == "busy.json" && busy_attempts++ == 0) return std::unexpected(Error::io(EBUSY));
    if (path.filename() == "gone.json") {
      ++gone_attempts;
      gone_times.push_back(Clock::now());
      return std::unexpected(Error::io(EBUSY));
    }
    return read_utf8_file(path);
  };
  auto platforms = platforms::collect_platform_data(card / "Platforms", reader);
  ASSERT_TRUE(platforms.has_value());
  // Giving up on gone.json does not fail the call; the file is simply missing from the result.
  ASSERT_EQ(platforms->size(), 1u);
  EXPECT_EQ(platforms->at("busy").name, "Busy");
  EXPECT_EQ(busy_attempts, 2);
  // Five attempts with 5, 10, 15 and 20 ms between them.
  ASSERT_EQ(gone_attempts, 5);
  for (size_t i = 1; i < gone_times.size(); ++i) {
    // Only the shortest wait is checked, since a sleep may last longer. For i = 4 the gap must be
    // at least 20 ms.
    EXPECT_GE(gone_times[i] - gone_times[i - 1], std::chrono::milliseconds(5 * i));
  }
}

class PlatformImagesTest : public PlatformsTest {
 protected:
  PlatformImagesTest() : cache_home("XDG_CACHE_HOME", (base / "cache").string()) {
    fs::create_directories(base / "cache/dev.tessary.test");
    ctx.app = fake.context.get();
  }

  // Declared before fake so that the cache variable is already set when the app is built and
  // outlives it.
  ScopedEnv cache_home;
  platform::testing::FakeApp fake;
};

TEST_F(PlatformImagesTest, RepliesTheBytesOfEveryImageByItsId) {
  const std::string large(1500, '\x7f');
  write("card/Platforms/_images/gb.bin", std::string("\x01\x02\xff", 3));
  write("card/Platforms/_images/.dot.bin", "A");
  write("card/Platforms/_images/large.bin", large);
  write("card/Platforms/_images/capital.BIN", "C");
  write("card/Platforms/_images/notes.txt", "N");
  write("card/Platforms/_images/sub.bin/inner.bin", "I");
  write("card/Platforms/_images/empty.bin", "");

  const auto reply = ok("all_platform_images", json::object());
  // The four are .dot, gb, large and empty. A leading dot does not hide an image, an empty file
  // still gets an entry, and the folder sub.bin and the .BIN file are left out.
  ASSERT_EQ(reply.size(), 4u) << reply.dump();
  EXPECT_EQ(reply.at(".dot"), ojson::binary({65}));
  EXPECT_EQ(reply.at("gb"), ojson::binary({1, 2, 255}));
  EXPECT_EQ(reply.at("empty"), ojson::binary({}));
  EXPECT_EQ(reply.at("large"), ojson::binary(std::vector<uint8_t>(large.begin(), large.end())));
  // Large images are read through the file cache.
  const fs::path caches = base / "cache/dev.tessary.test/file_caches";
  ASSERT_TRUE(fs::is_directory(caches));
  // A single cache entry means that only the 1500-byte image went through the cache and the
  // smaller ones were read directly.
  EXPECT_EQ(std::distance(fs::directory_iterator(caches), fs::directory_iterator()), 1);
}

TEST_F(PlatformImagesTest, WaitsForAWriterOfThePlatformsFolder) {
  write("card/Platforms/_images/gb.bin", "G");
  std::atomic<bool> answered = false;
  std::thread reader;
  {
    // Holds the write lock on the parent folder, which must also hold back a reader of _images
    // below it.
    PathWriteGuard writing(*state, card / "Platforms");
    reader = std::thread([&] {
      EXPECT_EQ(ok("all_platform_images", json::object()), ojson({{"gb", ojson::binary({71})}}));
      answered = true;
    });
    // Gives the reader time to finish if it did not wait. On a slow machine this can miss a fault
    // but cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
  }
  // The join has to come after the block: inside it, the reader would wait for the lock and this
  // thread for the reader.
  reader.join();
  EXPECT_TRUE(answered);
}

TEST_F(PlatformImagesTest, AnImageThatWillNotOpenIsLeftOutAfterFiveAttempts) {
  write("card/Platforms/_images/a.bin", "A");
  write("card/Platforms/_images/b.bin", "B");
  int attempts = 0;
  // Refuses b.bin on every attempt and opens the rest normally, so the result shows that one stuck
  // image does not cost the others.
  const platforms::ImageOpener opener = [&](const fs::path& path) -> std::expected<std::ifstream, Error> {
    if (path.filename() == "b.bin") {
      ++attempts;
      return std::unexpected(Error::io(EBUSY));
    }
    return platforms::open_directly(path);
  };
  const auto images = platforms::load_platform_images(card / "Platforms/_images", opener);
  EXPECT_EQ(images, (platforms::ImageMap{{"a", {65}}}));
  EXPECT_EQ(attempts, 5);
}

TEST_F(PlatformsTest, ArchivesThenUnarchivesAndSkipsIdsWithoutAFile) {
  write("card/Platforms/a.json", "A");
  write("card/Platforms/b.json", "B");
  write("card/Platforms/both.json", "BOTH");
  write("card/Platforms/_archive/b.json", "old B");
  write("card/Platforms/_archive/c.json", "C");

  // Archiving runs first. The id both goes into _archive and comes straight back, so it ends where
  // it began; in the opposite order it would end up archived. The file b replaces the older
  // archived copy, and missing is skipped in both lists without an error.
  EXPECT_EQ(ok("archive_unarchive_platforms",
               {{"archive", {"a", "b", "missing", "both"}}, {"unarchive", {"c", "both", "missing"}}}),
            nullptr);
  const auto after = snapshot();
  EXPECT_EQ(after, (std::map<std::string, std::string>{
                       {"card", "<dir>"},
                       {"card/Analogue_Pocket.json", "{}"},
                       {"card/Platforms", "<dir>"},
                       {"card/Platforms/_archive", "<dir>"},
                       {"card/Platforms/_archive/a.json", "A"},
                       {"card/Platforms/_archive/b.json", "B"},
                       {"card/Platforms/both.json", "BOTH"},
                       {"card/Platforms/c.json", "C"},
                   }));
}

TEST_F(PlatformsTest, EmptyListsOnlyMakeTheArchiveFolder) {
  EXPECT_EQ(ok("archive_unarchive_platforms", {{"archive", json::array()}, {"unarchive", json::array()}}), nullptr);
  // The fixture makes no Platforms folder, so the parent has to be created as well.
  EXPECT_TRUE(fs::is_directory(card / "Platforms/_archive"));
}

TEST_F(PlatformsTest, RefusesIdsThatAreNotPlainFileNamesBeforeMovingAnything) {
  write("card/Platforms/a.json", "A");
  write("card/secret.json", "S");
  const auto before = snapshot();
  // The length 3 keeps the zero byte inside the last id. The backslash is refused too, although it
  // is an ordinary character in Linux file names.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../secret"),
                                std::string("sub/a"), std::string("sub\\a"), std::string("a\0b", 3)}) {
    // The good id a stands in the first list and the bad one in the second, so both lists must be
    // checked before the first move.
    const auto text = error("archive_unarchive_platforms", {{"archive", {"a"}}, {"unarchive", {bad}}});
    EXPECT_TRUE(text.starts_with("Platform id \"") && text.ends_with("\" is not a plain file name")) << text;
    EXPECT_EQ(snapshot(), before) << bad;
  }
}

TEST_F(PlatformsTest, RefusesAnArchiveFolderThatLeadsOffTheCard) {
  write("card/Platforms/a.json", "A");
  fs::create_directories(base / "outside");
  // The ids are fine here; it is the destination that resolves to a place off the card, so a.json
  // must stay where it is.
  fs::create_directory_symlink(base / "outside", card / "Platforms/_archive");
  EXPECT_EQ(error("archive_unarchive_platforms", {{"archive", {"a"}}, {"unarchive", json::array()}}),
            "Path \"Platforms/_archive\" leaves the card folder");
  EXPECT_TRUE(present("card/Platforms/a.json"));
  EXPECT_TRUE(fs::is_empty(base / "outside"));
}

}  // namespace
}  // namespace tessary::testing
