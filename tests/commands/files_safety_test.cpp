/*
 * Checks that commands taking card paths stay inside the card folder. One helper builds a call to
 * each such command around a given path, and the tests run the whole list with paths that climb
 * out, pass through links, are absolute, are too long, or come while no card is open. Besides the
 * error text they check that files on and off the card are unchanged and that no lock entry was
 * made.
 */
#include <gtest/gtest.h>

#include "commands/files_test_fixture.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

struct Call {
  std::string command;
  json args;
};

// Each command with a card path, given `path` in that place.
std::vector<Call> card_calls(const std::string& path) {
  // The two commands that take several paths get a valid one first. If they acted on it before
  // checking the second, x.sav would be changed or deleted, and the later content checks would
  // show it.
  return {
      {"file_exists", {{"path", path}}},
      {"read_text_file", {{"path", path}}},
      {"read_binary_file", {{"path", path}}},
      {"list_files", {{"path", path}}},
      {"list_folders", {{"path", path}}},
      {"walkdir_list_files", {{"path", path}, {"extensions", json::array()}}},
      {"find_cleanable_files", {{"path", path}}},
      {"get_file_metadata", {{"filePath", path}}},
      {"get_file_metadata_mtime_only", {{"filePath", path}}},
      {"save_multiple_files", {{"paths", {"Saves/gb/x.sav", path}}, {"data", {{1}, {2}}}}},
      {"delete_files", {{"paths", {"Saves/gb/x.sav", path}}}},
  };
}

class SafetyTest : public FilesTest {
 protected:
  // The FilesTest constructor has already run, so the card, its Saves folder and the outside
  // folder exist here.
  SafetyTest() {
    fs::create_directory_symlink(outside, card / "Saves/out");
    fs::create_symlink(outside / "secret.txt", card / "Saves/secret.txt");
    // The target does not exist. A write that followed this link would create it off the card,
    // which the test below looks for.
    fs::create_symlink(outside / "planted.txt", card / "Saves/dangling.txt");
  }
};

TEST_F(SafetyTest, PathsThatLeaveTheCardAreRefusedAndNothingIsTouched) {
  // Taken after the links are made, so they are part of the state that must not change.
  const auto before = snapshot();
  // Two paths climb out with dots, one goes through a linked folder, and two are links themselves,
  // the last one dangling. In the second, Saves/.. is the card and the next .. is its parent.
  const std::vector<std::string> leaving = {
      "../outside/secret.txt", "Saves/../../outside/secret.txt", "Saves/out/secret.txt", "Saves/secret.txt",
      "Saves/dangling.txt",
  };
  for (const auto& path : leaving) {
    for (const auto& call : card_calls(path)) {
      EXPECT_EQ(error(call.command, call.args), "Path \"" + path + "\" leaves the card folder")
          << call.command << " " << path;
    }
  }
  for (const auto& call : card_calls("/etc/passwd")) {
    // file_exists checks absolute paths as given; walkdir_list_files trims them onto the card.
    if (call.command == "file_exists" || call.command == "walkdir_list_files") continue;
    EXPECT_EQ(error(call.command, call.args), R"(Path "/etc/passwd" leaves the card folder)") << call.command;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(read("outside/secret.txt"), "secret");
  EXPECT_FALSE(present("outside/planted.txt"));
}

TEST_F(FilesTest, PathsLongerThanTheSystemAllowsAreRefusedBeforeAnyLock) {
  // The names are one letter long, so it is the length of the whole path that breaks the limit: 5
  // + 2 * 9998 gives 20001 characters.
  std::string path = "Saves";
  while (path.size() < 20'000) path += "/a";
  for (const auto& call : card_calls(path)) {
    EXPECT_EQ(error(call.command, call.args), "File name too long (os error 36)") << call.command;
  }
  EXPECT_EQ(error("save_file", {{"path", (card / path).string()}, {"buffer", {1}}}), "File name too long (os error 36)");
  // The refusal must come before a lock is looked up, or the table would hold an entry for a path
  // that cannot exist.
  EXPECT_TRUE(state->lock_table.empty());
}

TEST_F(SafetyTest, ALeadingSeparatorIsTrimmedOnlyWhereTheCommandTrims) {
  // walkdir_list_files trims, so "/Saves" is the card's Saves folder.
  EXPECT_EQ(ok("walkdir_list_files", {{"path", "/Saves/gb"}, {"extensions", json::array()}}), ojson({"/x.sav"}));
  // Trimming comes before the check: what is left still climbs out, and the error quotes the
  // trimmed path.
  EXPECT_EQ(error("walkdir_list_files", {{"path", "/../outside"}, {"extensions", json::array()}}),
            R"(Path "../outside" leaves the card folder)");
  // Others take it as an absolute path, which lies off the card.
  EXPECT_EQ(error("read_text_file", {{"path", "/Saves/gb/x.sav"}}), R"(Path "/Saves/gb/x.sav" leaves the card folder)");
}

TEST_F(FilesTest, CardCommandsNeedAnOpenCard) {
  *state->pocket_path.write() = fs::path();
  // The path is a valid one, so the closed card is the sole reason for these calls to fail.
  for (const auto& call : card_calls("Saves/gb/x.sav")) {
    EXPECT_EQ(error(call.command, call.args), "No card folder is open") << call.command;
  }
  // Absolute paths need no card.
  EXPECT_EQ(ok("file_exists", {{"path", outside.string()}}), true);
  EXPECT_EQ(ok("walkdir_list_files", {{"path", outside.string()}, {"extensions", json::array()}, {"offPocket", true}}),
            ojson({"/secret.txt"}));
  // The list includes a save and a delete of this file; neither may have reached it.
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "save-x");
}

}  // namespace
}  // namespace tessary::testing
