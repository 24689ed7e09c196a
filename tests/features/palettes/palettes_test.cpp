/*
 * Converts long palette files into 16-byte short ones through the two palette commands and checks
 * the bytes, the refusals and the progress events. The fixture builds a card folder with an
 * outside folder beside it when a test needs one, and records each progress event as JSON text.
 * One command converts a single named file and sends no events; the other walks the palette folder
 * and closes with a finished event, even after a failure. Paths starting with card/ or outside/
 * are relative to base, while the commands take paths relative to the card.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "commands/platforms.h"
#include "fakes/card_commands.h"
#include "fakes/fake_app.h"
#include "features/palettes/pal_conversion.h"

namespace tessary::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each group of three bytes is one colour, so this holds four colours numbered 1 to 12.
const std::string kFirstTwelve = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
// The colours come in reverse order, but the three bytes inside each keep theirs: 10 11 12 first,
// 1 2 3 last. The length 16 is passed because the constructor would otherwise stop at the first
// zero byte and drop the padding.
const std::string kShortForm("\x0a\x0b\x0c\x07\x08\x09\x04\x05\x06\x01\x02\x03\0\0\0\0", 16);

class PalettesTest : public CardCommandsTest {
 protected:
  PalettesTest() : CardCommandsTest("palettes_test") {
    write("card/Analogue_Pocket.json", "{}");
    ctx.app = fake.context.get();
    // The listener is added before any command runs, so the list holds a run's events from the
    // first one on.
    fake.app->listen("progress-event::downconvert_all_pal_files", [this](const platform::Event& event) {
      std::lock_guard lock(mutex);
      events.push_back(event.payload.dump());
    });
    bind_palette_commands(table);
  }

  // Returns the raw reply so that a test can check either success or the error.
  CommandReply convert(const std::string& path) { return call("downconvert_single_pal_file", {{"palFilePath", path}}); }

  platform::testing::FakeApp fake;
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(PalettesTest, WritesTheFourColoursReversedAndFourZeroBytes) {
  const std::string folder = "card/Assets/gb/common/palettes/";
  // With 56 bytes in the file, this shows that whatever follows the first 12 is ignored.
  write(folder + "long.pal", kFirstTwelve + std::string(44, '\x55'));
  write(folder + "exact.pal", kFirstTwelve);
  // One byte fewer than four colours need. The existing short.gbp must survive, so the input has
  // to be read in full before the output is touched.
  write(folder + "short.pal", kFirstTwelve.substr(0, 11));
  write(folder + "short.gbp", "kept");
  write(folder + "exact.gbp", std::string(40, 'x'));

  EXPECT_TRUE(convert((card / "Assets/gb/common/palettes/long.pal").string()).has_value());
  EXPECT_EQ(read(folder + "long.gbp"), kShortForm);
  // A card-relative path works too, and an older, longer short palette is cut to 16 bytes.
  EXPECT_TRUE(convert("Assets/gb/common/palettes/exact.pal").has_value());
  EXPECT_EQ(read(folder + "exact.gbp"), kShortForm);

  auto failed = convert("Assets/gb/common/palettes/short.pal");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "early eof");
  EXPECT_EQ(read(folder + "short.gbp"), "kept");
  EXPECT_EQ(error("downconvert_single_pal_file", {{"palFilePath", "Assets/gb/common/palettes/none.pal"}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(events.size(), 0u);
}

TEST_F(PalettesTest, APaletteWithoutAnExtensionGetsGbpAppended) {
  const std::string folder = "card/Assets/gb/common/palettes/";
  write(folder + "sunset", kFirstTwelve);
  // A leading dot does not start an extension, so this name gets .gbp appended instead of being
  // replaced by it.
  write(folder + ".hidden", kFirstTwelve);
  EXPECT_TRUE(convert("Assets/gb/common/palettes/sunset").has_value());
  EXPECT_EQ(read(folder + "sunset.gbp"), kShortForm);
  EXPECT_EQ(read(folder + "sunset"), kFirstTwelve);
  EXPECT_TRUE(convert("Assets/gb/common/palettes/.hidden").has_value());
  EXPECT_EQ(read(folder + ".hidden.gbp"), kShortForm);
}

TEST_F(PalettesTest, AShortPaletteThatIsALinkIsReplacedNotFollowed) {
  write("card/Assets/gb/common/palettes/a.pal", kFirstTwelve);
  write("outside/target.gbp", "outside");
  fs::create_symlink(base / "outside/target.gbp", card / "Assets/gb/common/palettes/a.gbp");
  EXPECT_TRUE(convert("Assets/gb/common/palettes/a.pal").has_value());
  // Writing through the link would have changed a file off the card, so the link itself gives way
  // to a regular file.
  EXPECT_FALSE(fs::is_symlink(card / "Assets/gb/common/palettes/a.gbp"));
  EXPECT_EQ(read("card/Assets/gb/common/palettes/a.gbp"), kShortForm);
  EXPECT_EQ(read("outside/target.gbp"), "outside");
}

TEST_F(PalettesTest, RefusesPathsOffTheCardOrNotEndingInPal) {
  write("card/Assets/gb/common/palettes/a.PAL", kFirstTwelve);
  write("card/Assets/gb/common/palettes/a.txt", kFirstTwelve);
  write("outside/x.pal", kFirstTwelve);
  fs::create_symlink(base / "outside/x.pal", card / "Assets/gb/common/palettes/link.pal");
  fs::create_directory_symlink(base / "outside", card / "Assets/out");
  // Taken after the links are made, so that any file written by a refused call shows up as a
  // difference.
  const auto before = snapshot();
  struct Case {
    std::string argument;
    std::string error;
  };
  // The first two arguments leave the card by their text, the next two only once links are
  // resolved: link.pal is itself a link, and out is a linked folder on the way. The last two stay
  // on the card but fail the extension check, which is case-sensitive.
  const std::vector<Case> cases = {
      {(base / "outside/x.pal").string(), "Path \"" + (base / "outside/x.pal").string() + "\" leaves the card folder"},
      {"../outside/x.pal", "Path \"../outside/x.pal\" leaves the card folder"},
      {"Assets/gb/common/palettes/link.pal", "Path \"Assets/gb/common/palettes/link.pal\" leaves the card folder"},
      {"Assets/out/x.pal", "Path \"Assets/out/x.pal\" leaves the card folder"},
      {"Assets/gb/common/palettes/a.PAL", "Path \"Assets/gb/common/palettes/a.PAL\" is not a palette file"},
      {"Assets/gb/common/palettes/a.txt", "Path \"Assets/gb/common/palettes/a.txt\" is not a palette file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("downconvert_single_pal_file", {{"palFilePath", c.argument}}), c.error);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PalettesTest, ConvertsEveryPalFileBelowThePaletteFolderWithProgress) {
  // The page writes the folder with a capital letter; a real card ignores case.
  const std::string folder = "card/Assets/gb/common/Palettes/";
  write(folder + "a.pal", kFirstTwelve);
  write(folder + "sub/b.pal", kFirstTwelve);
  write(folder + "sub/deeper/c.pal", kFirstTwelve);
  write(folder + "capital.PAL", kFirstTwelve);
  write(folder + "notes.txt", kFirstTwelve);
  // A folder with a matching name must be skipped, not opened as a palette.
  fs::create_directories(card / "Assets/gb/common/Palettes/folder.pal");
  write("outside/x.pal", kFirstTwelve);
  fs::create_symlink(base / "outside/x.pal", card / "Assets/gb/common/Palettes/link.pal");

  EXPECT_EQ(ok("downconvert_all_pal_files", json::object()), nullptr);
  for (const std::string name : {"a", "sub/b", "sub/deeper/c"}) EXPECT_EQ(read(folder + name + ".gbp"), kShortForm);
  for (const std::string name : {"capital.gbp", "folder.gbp", "link.gbp"}) EXPECT_FALSE(present(folder + name));
  EXPECT_FALSE(present("outside/x.gbp"));
  // The first two progress values are 1/3 and 2/3 in single precision. total_units is not the file
  // count: it is 13 for three files and rises to 23 with the third. Progress therefore ends at
  // 0.70000005, and only the finished flag tells a listener that the run is over.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"finished":false,"progress":0.33333334,"message":null,"complete_units":1,"total_units":13,"context":null})",
                        R"({"finished":false,"progress":0.6666667,"message":null,"complete_units":2,"total_units":13,"context":null})",
                        R"({"finished":false,"progress":0.70000005,"message":null,"complete_units":3,"total_units":23,"context":null})",
                        R"({"finished":true,"progress":0.70000005,"message":null,"complete_units":3,"total_units":23,"context":null})",
                    }));
}

TEST_F(PalettesTest, WithoutPaletteFilesOnlyTheFinalEventIsSent) {
  const std::string final_event =
      R"({"finished":true,"progress":null,"message":null,"complete_units":0,"total_units":10,"context":null})";
  // The palette folder does not exist yet at this call, and at the next it holds no palette. Both
  // count as success.
  EXPECT_EQ(ok("downconvert_all_pal_files", json::object()), nullptr);
  write("card/Assets/gb/common/palettes/notes.txt", "x");
  EXPECT_EQ(ok("downconvert_all_pal_files", json::object()), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{final_event, final_event}));
}

TEST_F(PalettesTest, TheFirstFailingFileEndsTheRun) {
  const fs::path folder = card / "Assets/gb/common/palettes";
  for (const std::string name : {"a.pal", "b.pal", "c.pal"}) write_file(folder / name, kFirstTwelve);
  // The order is asked for instead of assumed, because the test has to know which file comes
  // second. The command must visit the files in this same order.
  const auto order = palettes::list_palette_files(folder);
  ASSERT_EQ(order.size(), 3u);
  write_file(order[1], "short");

  EXPECT_EQ(error("downconvert_all_pal_files", json::object()), "early eof");
  EXPECT_EQ(read_file(palettes::short_palette_path(order[0])), kShortForm);
  // The failing file leaves no output behind, and the one after it is never reached.
  EXPECT_FALSE(path_present(palettes::short_palette_path(order[1])));
  EXPECT_FALSE(path_present(palettes::short_palette_path(order[2])));
  // One event reports the first file and one closes the run; the failure itself adds none. The
  // closing event repeats the count of 1 done.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1],
            R"({"finished":true,"progress":0.33333334,"message":null,"complete_units":1,"total_units":13,"context":null})");
}

}  // namespace
}  // namespace tessary::testing
