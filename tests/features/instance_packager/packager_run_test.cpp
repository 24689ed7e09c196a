/*
 * Exercises run_packager end to end on a temporary card: a test writes a core's JSON description
 * and some game files, runs the packager, then checks the reports, the written files and the error
 * text. The PackagerRun fixture holds the card and the recorded reports, and the parameterized
 * suites derive from it to reuse both along with its helpers. Descriptions and game files must be
 * on the card before run is called. Since run only appends to the report list, a test that counts
 * the reports of one run among several clears the list in between.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "features/instance_packager/golden_files.h"
#include "features/instance_packager/packager.h"
#include "features/instance_packager/packager_fixture.h"

namespace tessary::instance_packager {
namespace {

namespace fs = std::filesystem;
using testing::Expected;
using testing::golden;
using tessary::testing::TempCard;

// GoogleTest builds a new fixture object for each test, so the card and the report list never
// carry over from one test to the next.
class PackagerRun : public ::testing::Test {
 protected:
  // Runs the packager for `core`, recording every report.
  std::expected<void, Error> run(const std::string& core = "Author.PSX", bool mirror_dirs = true) {
    // The same callback is passed for both reporter arguments, so packaged and held back folders
    // land in one list in the order they were reported. A missing message is stored as "", which
    // is why its absence on success has to be checked here, before the two become
    // indistinguishable.
    const PackagerReporter record = [this](const PackagerReport& report) -> std::expected<void, Error> {
      reports.push_back({report.file_name, report.success, report.message.value_or("")});
      if (report.success) {
        EXPECT_FALSE(report.message.has_value());
      }
      return {};
    };
    return run_packager(card.root(), core, mirror_dirs, record, record);
  }
  // If the run unexpectedly succeeds, this returns an empty string instead of reading an error
  // that does not exist; the caller's comparison then fails as well, without undefined behaviour.
  std::string run_error(const std::string& core = "Author.PSX", bool mirror_dirs = true) {
    auto done = run(core, mirror_dirs);
    EXPECT_FALSE(done.has_value());
    return done ? std::string() : done.error().text();
  }

  // The default core here differs from the one in run: a test that uses describe must pass
  // "Author.Core" to run, or the packager looks for the description of Author.PSX instead.
  void describe(const std::string& description, const std::string& core = "Author.Core") {
    card.write("Cores/" + core + "/instance-packager.json", description);
  }

  // Paths come back relative to the output folder and are compared as whole lists, so an extra
  // file fails a test just as a missing one does.
  std::vector<std::string> output_files(const std::string& output = "Assets/psx/Author.PSX") const {
    return card.files_below(card.root() / output);
  }

  TempCard card;
  std::vector<Expected> reports;
};

// Five reports stand against four files, so a report alone does not mean that a file was written.
// Mirroring keeps the parent of a game folder, not the folder itself: Nested/Inner becomes
// Nested/Inner Game.json.
TEST_F(PackagerRun, WritesEachPackageableFolderAndReportsInWalkOrder) {
  testing::make_psx_card(card);
  ASSERT_TRUE(run().has_value());

  EXPECT_EQ(reports, testing::psx_reports_in_walk_order(card));
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(output_files(),
            (std::vector<std::string>{"Cart Name.json", "Custom.json", "Game [USA].json", "Nested/Inner Game.json"}));
  const std::string out = "Assets/psx/Author.PSX/";
  EXPECT_EQ(card.read(out + "Game [USA].json"), golden("game_usa.json"));
  EXPECT_EQ(card.read(out + "Custom.json"), golden("custom.json"));
  EXPECT_EQ(card.read(out + "Cart Name.json"), golden("cart_name.json"));
  EXPECT_EQ(card.read(out + "Nested/Inner Game.json"), golden("inner_game.json"));
}

// Flattening can make names collide. The added Other/Cart yields the same Cart Name.json as the
// Cart folder of the sample card, so the directory holds one file while the reports mention it
// twice.
TEST_F(PackagerRun, WithoutMirroringEveryFileGoesStraightIntoTheOutputFolder) {
  testing::make_psx_card(card);
  card.write("Assets/psx/common/Other/Cart/Cart Name.cue");
  card.write("Assets/psx/common/Other/Cart/game.rom");
  ASSERT_TRUE(run("Author.PSX", false).has_value());
  EXPECT_EQ(output_files(),
            (std::vector<std::string>{"Cart Name.json", "Custom.json", "Game [USA].json", "Inner Game.json"}));
  // Both folders named Cart write the same file; both are reported.
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const Expected& r) { return r.file_name == "Assets/psx/Author.PSX/Cart Name.json"; }),
            2);
  // Only the place of the instance file is flattened. Its data_path must still name the nested
  // folder, because the game files themselves have not moved.
  const std::string inner = card.read("Assets/psx/Author.PSX/Inner Game.json");
  EXPECT_NE(inner.find(R"("data_path": "Nested/Inner/")"), std::string::npos);
}

// A platform without a common folder counts as a successful run with nothing to do, and not even
// the output folder is created.
TEST_F(PackagerRun, MissingCommonFolderWritesNothing) {
  card.write("Cores/Author.PSX/instance-packager.json", testing::kPsxDescription);
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(card.present("Assets"));
}

// An empty filenames list means that the folder must be passed over: no report and no instance
// file.
struct SortCase {
  const char* sort;
  std::vector<std::string> filenames;  // in data slot order, ids from 10
};

// Adds only the parameter to the fixture, so the body of the test can use describe, run and card
// as the plain tests do.
class SortedSlots : public PackagerRun, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortedSlots, CountAndOrderTheMatches) {
  // A single slot with id 10 has to take up three matches. Under "single" three matches are too
  // many for the required slot, so the folder is not packaged; the other sorts spread the matches
  // over the ids 10, 11 and 12.
  describe(std::string(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":10,"filename":"*.cue","sort":")") +
           GetParam().sort + R"(","required":true}]})");
  // The files are created in an order that equals neither expected result, so creation order
  // cannot pass for sorting. Names compare by byte value, which puts "B.cue" before "a.cue" and
  // "b.cue" when ascending.
  for (const char* file : {"GameA/b.cue", "GameA/a.cue", "GameA/B.cue"})
    card.write("Assets/gb/common/" + std::string(file));
  ASSERT_TRUE(run("Author.Core").has_value());
  if (GetParam().filenames.empty()) {
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(card.present("Assets/gb/out/GameA.json"));
    return;
  }
  std::string slots;
  for (size_t n = 0; n < GetParam().filenames.size(); ++n) {
    // Doubled braces are fmt's escape for literal ones. A comma follows each entry but the last,
    // so for three names the entries with ids 10 and 11 get one and 12 does not.
    slots += fmt::format("      {{\n        \"id\": {},\n        \"filename\": \"{}\"\n      }}{}\n", 10 + n,
                         GetParam().filenames[n], n + 1 < GetParam().filenames.size() ? "," : "");
  }
  // Compares the entire text and not parsed JSON, so indentation, key order and the lack of a
  // final newline are all pinned down.
  EXPECT_EQ(card.read("Assets/gb/out/GameA.json"),
            "{\n  \"instance\": {\n    \"magic\": \"APF_VER_1\",\n    \"data_path\": \"GameA/\",\n"
            "    \"data_slots\": [\n" +
                slots + "    ],\n    \"memory_writes\": []\n  }\n}");
}

// The sort word doubles as the test name suffix, which GoogleTest limits to letters, digits and
// underscores and requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Sorts, SortedSlots,
                         ::testing::Values(SortCase{"single", {}}, SortCase{"ascending", {"B.cue", "a.cue", "b.cue"}},
                                           SortCase{"descending", {"b.cue", "a.cue", "B.cue"}}),
                         [](const auto& info) { return std::string(info.param.sort); });

// Each folder settles one step of the naming. GameA has a usable .cue, yet its override wins and
// gives Custom.json. GameB takes its name from the as_filename slot and loses only the last
// extension, so Disc.One.cue becomes Disc.One.json. GameC has only a dot file to offer, which
// supplies no name, so the folder name is used.
TEST_F(PackagerRun, NamesFilesByOverrideThenAsFilenameSlotThenFolder) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":0,"filename":"*.gb","sort":"ascending","required":true},
      {"id":9,"filename":"*.cue","sort":"descending","required":false,"as_filename":true}],
      "overrides":{"GameA":{"filename":"Custom"}}})");
  for (const char* file : {"GameA/a.gb", "GameA/Disc.One.cue", "GameB/b.gb", "GameB/Disc.One.cue", "GameB/Disc.Two.cue",
                           "GameC/c.gb", "GameC/.Hidden.cue"}) {
    card.write("Assets/gb/common/" + std::string(file));
  }
  ASSERT_TRUE(run("Author.Core").has_value());
  // The name takes the first match in ascending order, whatever the slot's sort.
  EXPECT_EQ(output_files("Assets/gb/out"), (std::vector<std::string>{"Custom.json", "Disc.One.json", "GameC.json"}));
}

// Loose.gb makes common itself the packaged folder. Its data_path is then "/" and not an empty
// string, and mirroring changes nothing because there is no parent folder to repeat.
TEST_F(PackagerRun, FilesDirectlyInCommonGoIntoTheOutputFolder) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":0,"filename":"*.gb","sort":"single","required":true,"as_filename":true}]})");
  card.write("Assets/gb/common/Loose.gb");
  for (bool mirror : {true, false}) {
    // Both passes use one card and one report list; without this the second pass would count two
    // reports. The second pass also writes over the file left by the first.
    reports.clear();
    ASSERT_TRUE(run("Author.Core", mirror).has_value()) << mirror;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file_name, "Assets/gb/out/Loose.json");
    EXPECT_NE(card.read("Assets/gb/out/Loose.json").find(R"("data_path": "/",)"), std::string::npos);
  }
}

// Without a required slot every folder passes, common itself first.
TEST_F(PackagerRun, DescriptionWithoutRequiredSlotPackagesEveryFolder) {
  // The walk visits common, A and A/B, hence three reports. Only B holds a .gb file, so it is
  // named after game.gb and placed below its mirrored parent A, while the other two fall back to
  // their folder names.
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":0,"filename":"*.gb","sort":"ascending","required":false,"as_filename":true}]})");
  card.write("Assets/gb/common/A/B/game.gb");
  card.write("Assets/gb/common/A/readme.txt");
  ASSERT_TRUE(run("Author.Core").has_value());
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].file_name, "Assets/gb/out/common.json");
  EXPECT_EQ(output_files("Assets/gb/out"), (std::vector<std::string>{"A.json", "A/game.json", "common.json"}));
  EXPECT_NE(card.read("Assets/gb/out/A/game.json").find(R"("filename": "game.gb")"), std::string::npos);
}

// Two matches exceed the slot limit of 1. The report then carries the message from the description
// and the path the file would have had, while the output folder exists but stays empty.
TEST_F(PackagerRun, HeldBackFolderStillCreatesTheOutputFolder) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","slot_limit":{"count":1,"message":"One only"},
      "data_slots":[{"id":0,"filename":"*.gb","sort":"ascending","required":true}]})");
  card.write("Assets/gb/common/Two/a.gb");
  card.write("Assets/gb/common/Two/b.gb");
  ASSERT_TRUE(run("Author.Core").has_value());
  EXPECT_EQ(reports, (std::vector<Expected>{{"Assets/gb/out/Two.json", false, "One only"}}));
  EXPECT_TRUE(card.present("Assets/gb/out"));
  EXPECT_TRUE(output_files("Assets/gb/out").empty());
}

// A pattern may reach into a subfolder of the game. The slot's filename is relative to data_path,
// here the Game folder, so dropping "disc/" would point at a file that does not exist.
TEST_F(PackagerRun, SubFolderPatternsKeepTheSeparator) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":3,"filename":"disc/*.bin","sort":"ascending","required":true}]})");
  card.write("Assets/gb/common/Game/disc/t1.bin");
  ASSERT_TRUE(run("Author.Core").has_value());
  EXPECT_NE(card.read("Assets/gb/out/Game.json").find(R"("filename": "disc/t1.bin")"), std::string::npos);
}

TEST_F(PackagerRun, ReplacesAnEarlierInstanceFile) {
  testing::make_psx_card(card);
  // The old file is filled with 5000 characters that are no JSON; comparing the full text
  // afterwards reveals any of them that survive the rewrite.
  card.write("Assets/psx/Author.PSX/Custom.json", std::string(5000, 'x'));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(card.read("Assets/psx/Author.PSX/Custom.json"), golden("custom.json"));
  EXPECT_EQ(output_files().size(), 4u);  // no temporary file left beside it
}

// The checks run from the outside in: first the card, then the description file, then its fields.
// Null reporters are enough for the first call because it ends before there is anything to report.
TEST_F(PackagerRun, RefusesWithoutCardOrDescription) {
  const auto no_card = run_packager({}, "Author.PSX", true, nullptr, nullptr);
  ASSERT_FALSE(no_card);
  EXPECT_EQ(no_card.error().text(), "No card folder is open");

  EXPECT_EQ(run_error("Author.None"),
            "Unable to read file \"" + (card.root() / "Cores/Author.None/instance-packager.json").string() + "\"");
  // The byte 0xFF cannot occur in valid UTF-8, so the description is not readable as text and
  // gives the same message as a missing file.
  card.write("Cores/Author.Bad/instance-packager.json", "{\"output\":\"\xFF\"}");
  EXPECT_EQ(run_error("Author.Bad"),
            "Unable to read file \"" + (card.root() / "Cores/Author.Bad/instance-packager.json").string() + "\"");
  // This text is valid JSON but lacks a field. Column 21 is its closing brace, the point where the
  // object ends without data_slots having been seen.
  card.write("Cores/Author.Bad/instance-packager.json", R"({"output":"Assets/o"})");
  EXPECT_EQ(run_error("Author.Bad"), "missing field `data_slots` at line 1 column 21");
  EXPECT_TRUE(reports.empty());
}

TEST_F(PackagerRun, CoreNameMustBeAFolderName) {
  testing::make_psx_card(card);
  // Puts a valid description where the name ".." would lead, namely
  // Cores/../instance-packager.json. Together with the real Author.PSX folder, this means that
  // several of the names below would find a usable description if they were simply joined to the
  // path.
  card.write("instance-packager.json", testing::kPsxDescription);
  for (const char* name : {"", ".", "..", "../Cores/Author.PSX", "Author.PSX/", "a\\b"}) {
    EXPECT_TRUE(run_error(name).starts_with("Core name ")) << name;
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(card.present("Assets/psx/Author.PSX"));
}

// A null override_filename leaves the overrides out of the description. An empty message stands
// for a refusal whose text contains a path of the temporary card, so only its beginning and end
// are compared.
struct EscapeCase {
  const char* name;
  const char* output;
  const char* override_filename;
  const char* message;
};

class PathsThatLeave : public PackagerRun, public ::testing::WithParamInterface<EscapeCase> {};

// Nothing is written outside the card, however the description puts it.
TEST_P(PathsThatLeave, EndTheRunAndWriteNothingOutside) {
  const auto& c = GetParam();
  // The outer object is left open here so that the overrides can still be appended; the closing
  // brace is added when the description is written.
  std::string description = std::string(R"({"output":")") + c.output + R"(","platform_id":"gb","data_slots":[
      {"id":0,"filename":"*.gb","sort":"single","required":true}])";
  if (c.override_filename)
    description += std::string(R"(,"overrides":{"Game":{"filename":")") + c.override_filename + "\"}}";
  describe(description + "}");
  card.write("Assets/gb/common/Game/game.gb");
  // The link lies on the card but its target does not. It has to come after the game file is
  // written, since that creates the Assets/gb folder in which the link is placed.
  fs::create_directories(card.base() / "outside");
  fs::create_directory_symlink(card.base() / "outside", card.root() / "Assets/gb/link");

  const std::string message = run_error("Author.Core");
  if (*c.message) {
    EXPECT_EQ(message, c.message);
  } else {
    EXPECT_TRUE(message.starts_with("Refusing to write ")) << message;
    EXPECT_TRUE(message.ends_with(": it lies outside the card folder")) << message;
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(card.files_below(card.base() / "outside").empty());
  // From Assets/gb/out, "../../../escape" climbs exactly to the card root. That is still on the
  // card, but an instance file must stay below its output folder, so both the root and the folder
  // above it are checked.
  EXPECT_FALSE(fs::exists(card.base() / "escape.json"));
  EXPECT_FALSE(fs::exists(card.root() / "escape.json"));
}

// The ".." and absolute cases can be told from the text alone. The two link cases look like
// ordinary relative paths and are only recognised once the link is followed, which is why they end
// in the other message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathsThatLeave,
    ::testing::Values(EscapeCase{"parent", "../out", nullptr, R"(Output folder "../out" must be a relative path without "..")"},
                      EscapeCase{"absolute", "/tmp/out", nullptr,
                                 R"(Output folder "/tmp/out" must be a relative path without "..")"},
                      EscapeCase{"inner_parent", "Assets/../../out", nullptr,
                                 R"(Output folder "Assets/../../out" must be a relative path without "..")"},
                      EscapeCase{"through_a_link", "Assets/gb/link/out", nullptr, ""},
                      EscapeCase{"override_parent", "Assets/gb/out", "../../../escape",
                                 R"(Instance file name "../../../escape.json" must stay inside the output folder)"},
                      EscapeCase{"override_absolute", "Assets/gb/out", "/escape",
                                 R"(Instance file name "/escape.json" must stay inside the output folder)"},
                      EscapeCase{"override_through_a_link", "Assets/gb", "link/escape", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only absolute outputs and ".." are refused: any folder of the card will do,
// in whatever letter case the card's file system takes.
TEST_F(PackagerRun, AnyOutputFolderOnTheCardIsWrittenTo) {
  // On a case-sensitive file system "assets" becomes a folder of its own next to "Assets", on
  // others it is the same one; the test holds for both because it looks below the path exactly as
  // given.
  for (const char* output : {"assets/gb/out", "Instances/gb", "./Assets/gb/x"}) {
    describe(std::string(R"({"output":")") + output + R"(","platform_id":"gb","data_slots":[
        {"id":0,"filename":"*.gb","sort":"single","required":true}]})");
    card.write("Assets/gb/common/Game/game.gb");
    reports.clear();
    auto done = run("Author.Core");
    // The streamed operands are evaluated only when the assertion fails, so error() is not called
    // on a successful result.
    ASSERT_TRUE(done.has_value()) << output << ": " << done.error().text();
    ASSERT_EQ(reports.size(), 1u) << output;
    EXPECT_EQ(card.files_below(card.root() / output).size(), 1u) << output;
  }
}

// "../Cores" would still be on the card, but it would make the packager walk a folder outside
// Assets.
TEST_F(PackagerRun, PlatformIdMustStayBelowAssets) {
  describe(R"({"output":"Assets/gb/out","platform_id":"../Cores","data_slots":[]})");
  EXPECT_EQ(run_error("Author.Core"), R"(Platform id "../Cores" must be a relative path without "..")");
}

// The bracket opens a character range that is never closed. A pattern that cannot be parsed is an
// error for the entire run, not a slot without matches.
TEST_F(PackagerRun, BrokenPatternEndsTheRun) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":0,"filename":"[*.gb","sort":"single","required":true}]})");
  card.write("Assets/gb/common/Game/game.gb");
  EXPECT_EQ(run_error("Author.Core"), R"(Pattern "[*.gb" is not valid near position 0: invalid range pattern)");
}

TEST_F(PackagerRun, MatchOutsideTheFolderEndsTheRun) {
  describe(R"({"output":"Assets/gb/out","platform_id":"gb","data_slots":[
      {"id":0,"filename":"*.gb","sort":"single","required":true},
      {"id":1,"filename":"../*.txt","sort":"ascending","required":false}]})");
  card.write("Assets/gb/common/Game/game.gb");
  card.write("Assets/gb/common/notes.txt");
  EXPECT_TRUE(run_error("Author.Core").starts_with("Match "));
  EXPECT_TRUE(reports.empty());
}

// The sample card would produce five reports, but the first refusal stops the walk. The reporter's
// own error is passed on unchanged, and using one callback for both arguments makes the count
// independent of which kind of report comes first.
TEST_F(PackagerRun, ReporterFailureEndsTheRun) {
  testing::make_psx_card(card);
  int calls = 0;
  const PackagerReporter refuse = [&](const PackagerReport&) -> std::expected<void, Error> {
    ++calls;
    return std::unexpected(Error::message("window is gone"));
  };
  const auto done = run_packager(card.root(), "Author.PSX", true, refuse, refuse);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "window is gone");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tessary::instance_packager
