/*
 * Checks the commands that test for, save and read single files, and the log lines that file
 * commands write. The tests call commands by name through the fixture's table and compare the
 * reply or the exact error text, then look at the files on disk. Failing saves are also checked
 * against a snapshot of the card. The last two tests need more set up: an application with a cache
 * folder, and a log sink that collects lines.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "commands/files_test_fixture.h"
#include "fakes/fake_app.h"
#include "support/log.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

TEST_F(FilesTest, FileExistsAnswersForCardPathsAndFoldersOffTheCard) {
  struct Case {
    std::string path;
    bool exists;
  };
  // The empty path names the card folder itself. A missing parent folder answers false just as a
  // missing file does, and absolute paths are checked where they are, off the card.
  const std::vector<Case> cases = {
      {"", true},
      {"Saves/gb/x.sav", true},
      {"Assets", true},
      {"Saves/gb/missing.sav", false},
      {"Missing/folder/x.sav", false},
      {outside.string(), true},
      {(outside / "nothing").string(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("file_exists", {{"path", c.path}}), c.exists) << c.path;
}

TEST_F(FilesTest, FileExistsReportsFailuresOtherThanNotFound) {
  // x.sav is a file, so a path below it fails with a different error than not found, and that must
  // not be turned into false.
  EXPECT_EQ(error("file_exists", {{"path", "Saves/gb/x.sav/inner"}}), "Not a directory (os error 20)");
}

TEST_F(FilesTest, SaveFileCreatesFoldersAndReplacesTheWholeFile) {
  // Neither new nor deeper exists yet; the command has to make both.
  const fs::path target = card / "Assets/new/deeper/file.bin";
  EXPECT_EQ(ok("save_file", {{"path", target.string()}, {"buffer", {1, 2, 255}}}), true);
  EXPECT_EQ(read("card/Assets/new/deeper/file.bin"), std::string("\x01\x02\xFF", 3));

  write("card/Saves/gb/x.sav", "a much longer old content");
  ::chmod((card / "Saves/gb/x.sav").c_str(), 0640);
  // Two bytes replace a much longer text, so leftovers of the old content would show. The file's
  // 0640 mode must survive as well, even if the command replaces the file rather than writing into
  // it.
  EXPECT_EQ(ok("save_file", {{"path", (card / "Saves/gb/x.sav").string()}, {"buffer", {65, 66}}}), true);
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "AB");
  EXPECT_EQ(fs::status(card / "Saves/gb/x.sav").permissions(), fs::perms(0640));

  // An empty buffer is a valid save that leaves an empty file, not a request to skip the write.
  EXPECT_EQ(ok("save_file", {{"path", (card / "Saves/gb/x.sav").string()}, {"buffer", json::array()}}), true);
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "");
  // The page sends its bytes as a binary node.
  EXPECT_EQ(ok("save_file", {{"path", (card / "Saves/gb/x.sav").string()}, {"buffer", json::binary({0, 9, 255})}}), true);
  // The length is given because the first byte is zero, where a string built from the bare literal
  // would end.
  EXPECT_EQ(read("card/Saves/gb/x.sav"), std::string("\x00\x09\xFF", 3));
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(card / "Saves/gb"), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, SaveFileFailuresLeaveTheCardAlone) {
  const auto before = snapshot();
  // The path would be valid relative to the card, but save_file takes absolute paths and does not
  // resolve it against the card.
  EXPECT_EQ(error("save_file", {{"path", "Saves/gb/x.sav"}, {"buffer", {1}}}), R"(Path "Saves/gb/x.sav" is not absolute)");
  EXPECT_EQ(error("save_file", {{"path", (card / "Saves").string()}, {"buffer", {1}}}), "Is a directory (os error 21)");
  EXPECT_EQ(error("save_file", {{"path", (card / "Saves/gb/x.sav/inner").string()}, {"buffer", {1}}}),
            "Not a directory (os error 20)");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FilesTest, ReadTextFileGivesTheBytesAsTheyAre) {
  // A byte order mark and a CRLF line end, both of which must come back unchanged.
  write("card/Cores/a.b/notes.txt", "\xEF\xBB\xBFline one\r\nline two\n");
  write("card/empty.txt", "");
  EXPECT_EQ(ok("read_text_file", {{"path", "Cores/a.b/notes.txt"}}), "\xEF\xBB\xBFline one\r\nline two\n");
  EXPECT_EQ(ok("read_text_file", {{"path", "empty.txt"}}), "");
}

TEST_F(FilesTest, ReadCommandsNameTheFileThatFailed) {
  write("card/bad.txt", "bad \xFF text");
  const std::string missing = (card / "Saves/missing.sav").string();
  struct Case {
    std::string command;
    std::string path;
    std::string text;
  };
  // A folder read as text counts as not found. The byte FF cannot occur in UTF-8, so bad.txt
  // exists but fails as text. The two commands word their errors differently: the text one quotes
  // the path, the binary one does not.
  const std::vector<Case> cases = {
      {"read_text_file", "Saves/missing.sav", "no file found: \"" + missing + "\""},
      {"read_text_file", "Saves", "no file found: \"" + (card / "Saves").string() + "\""},
      {"read_text_file", "bad.txt", "failed to read file: \"" + (card / "bad.txt").string() + "\""},
      {"read_binary_file", "Saves/missing.sav", "No file found: " + missing},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, {{"path", c.path}}), c.text) << c.command << " " << c.path;
}

TEST_F(FilesTest, ReadBinaryFileGivesTheBytesInOrder) {
  write("card/Cores/a.b/icon.bin", std::string("\x00\x7F\x80\xFF", 4));
  write("card/empty.bin", "");
  // The reply is a binary node, not an array of numbers; an empty file gives an empty node and not
  // null.
  EXPECT_EQ(ok("read_binary_file", {{"path", "Cores/a.b/icon.bin"}}), ojson::binary({0, 127, 128, 255}));
  EXPECT_EQ(ok("read_binary_file", {{"path", "empty.bin"}}), ojson::binary({}));
}

TEST_F(FilesTest, ReadsOfLargeFilesGoThroughTheApplicationsCache) {
  // Points the cache folder into the fixture's temporary folder, so the test does not touch the
  // user's own cache.
  ScopedEnv cache_home("XDG_CACHE_HOME", (base / "xdg-cache").string());
  platform::testing::FakeApp fake;
  ctx.app = fake.context.get();
  const std::string large(1500, 'x');
  write("card/Assets/large.txt", large);
  fs::create_directories(*fake.app->paths().cache_dir());

  // The same file is read by both commands, and both must give the full 1500 bytes whether or not
  // they come from the cache.
  EXPECT_EQ(ok("read_text_file", {{"path", "Assets/large.txt"}}), large);
  EXPECT_EQ(ok("read_binary_file", {{"path", "Assets/large.txt"}}).get_binary().size(), 1500u);
  EXPECT_TRUE(fs::exists(*fake.app->paths().cache_dir() / "file_caches"));
}

TEST_F(FilesTest, CommandsLogTheirEntryLinesAtDebug) {
  std::mutex mutex;
  std::vector<std::string> lines;
  log::set_page_sink([&](const std::string& line, int) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  ok("file_exists", {{"path", "Saves"}});
  ok("list_files", {{"path", "Saves/gb"}});
  ok("get_folder_size", {{"folder", card.string()}});
  ok("find_mtime_for_files", {{"fullFilePaths", {(card / "Saves/gb/x.sav").string()}}});
  ok("create_folder_if_missing", {{"path", (card / "Saves").string()}});
  // The sink holds references to the local mutex and lines, so it has to be removed before they go
  // out of scope.
  log::set_page_sink({});

  // file_exists is called above but has no line in this list, and find_mtime_for_files logs the
  // number of paths, not the paths.
  const std::string prefix = "[tessary::commands::files][DEBUG] ";
  const std::vector<std::string> expected = {
      "Command: list_files - Saves/gb",
      "Command: get_folder_size - " + card.string(),
      "Command: find_mtime_for_files - 1",
      "Command: create_folder_if_missing - " + (card / "Saves").string(),
  };
  ASSERT_EQ(lines.size(), expected.size());  // trace lines are not written
  // Just the end of the line is compared, so whatever the logger puts before the prefix does not
  // matter.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(lines[i].ends_with(prefix + expected[i])) << lines[i];
}

}  // namespace
}  // namespace tessary::testing
