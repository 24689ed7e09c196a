/*
 * Runs commands that save, copy or delete several files, or make a folder, on a real file tree and
 * checks both the reply and what is left on disk. They treat a failure inside a batch differently:
 * save_multiple_files stops with an error, while copy_files and delete_files go on and answer
 * false. CopyFilesTest also connects a fake app and collects the progress events, which are read
 * after the command has returned.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "commands/files_test_fixture.h"
#include "fakes/fake_app.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

// Paths and data are matched by index: 65 goes to x.sav as "A", 66 and 67 go to y.sav as "BC", and
// the third path has no data, so it is passed over without an error.
TEST_F(FilesTest, SaveMultipleFilesWritesPairsUpToTheShorterList) {
  EXPECT_EQ(ok("save_multiple_files",
               {{"paths", {"Saves/gb/x.sav", "Saves/gb/y.sav", "Saves/gb/z.sav"}}, {"data", {{65}, {66, 67}}}}),
            nullptr);
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "A");
  EXPECT_EQ(read("card/Saves/gb/y.sav"), "BC");
  EXPECT_FALSE(present("card/Saves/gb/z.sav"));
  EXPECT_EQ(ok("save_multiple_files", {{"paths", json::array()}, {"data", json::array()}}), nullptr);
}

TEST_F(FilesTest, SaveMultipleFilesStopsAtTheFirstFailure) {
  EXPECT_EQ(error("save_multiple_files",
                  {{"paths", {"Saves/gb/x.sav", "Nothing/there.sav", "Saves/gb/z.sav"}}, {"data", {{1}, {2}, {3}}}}),
            "No such file or directory (os error 2)");
  // Nothing is rolled back: the file before the failure stays written, and the one after it is not
  // tried.
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "\x01");
  EXPECT_FALSE(present("card/Nothing"));
  EXPECT_FALSE(present("card/Saves/gb/z.sav"));
}

class CopyFilesTest : public FilesTest {
 protected:
  CopyFilesTest() {
    ctx.app = fake.context.get();
    fake.app->listen("progress-event::copy_files", [this](const platform::Event& event) {
      // The lock covers the append alone. The tests read events unlocked, so they count on
      // delivery being over when the command returns.
      std::lock_guard lock(mutex);
      events.push_back(event.payload);
    });
  }

  // Joins both paths to base, which makes them absolute, as copy_files requires.
  json pair(const std::string& from, const std::string& to) {
    return json::array({(base / from).string(), (base / to).string()});
  }

  platform::testing::FakeApp fake;
  std::mutex mutex;
  std::vector<ojson> events;
};

TEST_F(CopyFilesTest, OneCopySendsTwoEvents) {
  const std::string destination = (card / "Assets/gb/new/x.sav").string();
  EXPECT_EQ(ok("copy_files", {{"copies", json::array({pair("card/Saves/gb/x.sav", "card/Assets/gb/new/x.sav")})}}), true);
  EXPECT_EQ(read("card/Assets/gb/new/x.sav"), "save-x");
  ASSERT_EQ(events.size(), 2u);
  // Comparing the dumped text pins the key order too. The expected progress of 0.1 is not the
  // quotient of the counts (1/21 is about 0.05).
  EXPECT_EQ(events[0].dump(),
            R"({"finished":false,"progress":0.1,"message":null,"complete_units":1,"total_units":21,"context":null})");
  EXPECT_EQ(events[1].dump(), R"({"finished":false,"progress":0.1,"message":{"token":"file","param":")" + destination +
                                  R"("},"complete_units":1,"total_units":21,"context":null})");
}

TEST_F(CopyFilesTest, CountsGrowPerPairAndExistingFilesAreReplaced) {
  write("card/Assets/gb/old.pal", "old content");
  // json::array keeps this a list: a plain brace list of two-string arrays would become a JSON
  // object.
  const json copies = json::array({
      pair("outside/secret.txt", "card/Assets/gb/a/1.txt"),
      pair("card/Assets/gb/common/a.pal", "card/Assets/gb/old.pal"),
      pair("card/Saves/gb/x.sav", "card/Assets/gb/c/3.sav"),
  });
  EXPECT_EQ(ok("copy_files", {{"copies", copies}}), true);
  EXPECT_EQ(read("card/Assets/gb/a/1.txt"), "secret");
  EXPECT_EQ(read("card/Assets/gb/old.pal"), "palette");
  EXPECT_EQ(read("card/Assets/gb/c/3.sav"), "save-x");

  std::vector<std::pair<uint64_t, uint64_t>> counts;
  for (const auto& event : events) counts.emplace_back(event["complete_units"], event["total_units"]);
  // There are two events per pair. complete_units rises by one with each pair; total_units is 13
  // for the first two pairs and 23 for the third.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{1, 13}, {1, 13}, {2, 13}, {2, 13}, {3, 23}, {3, 23}};
  EXPECT_EQ(counts, expected);
}

TEST_F(CopyFilesTest, AFailedPairIsSkippedAfterItsFolderWasMadeAndTheReplyIsFalse) {
  const json copies = json::array({
      pair("card/Saves/gb/x.sav", "card/Assets/gb/c/3.sav"),
      pair("outside/missing.txt", "card/Assets/gb/b/2.txt"),
      pair("outside/secret.txt", "card/Assets/gb/a/1.txt"),
  });
  EXPECT_EQ(ok("copy_files", {{"copies", copies}}), false);
  EXPECT_EQ(read("card/Assets/gb/c/3.sav"), "save-x");
  EXPECT_TRUE(fs::is_directory(card / "Assets/gb/b"));
  EXPECT_TRUE(fs::is_empty(card / "Assets/gb/b"));
  EXPECT_EQ(read("card/Assets/gb/a/1.txt"), "secret");
  // Three good pairs would give six events; the failed pair sends none, so the last event belongs
  // to the third pair.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3]["message"]["param"], (card / "Assets/gb/a/1.txt").string());
}

// A copy that emptied the destination before reading the source would lose the content here.
TEST_F(CopyFilesTest, CopyOntoItselfKeepsTheFile) {
  EXPECT_EQ(ok("copy_files", {{"copies", json::array({pair("card/Saves/gb/x.sav", "card/Saves/gb/x.sav")})}}), true);
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "save-x");
}

TEST_F(CopyFilesTest, NothingToCopySendsNothing) {
  EXPECT_EQ(ok("copy_files", {{"copies", json::array()}}), true);
  EXPECT_TRUE(events.empty());
}

TEST_F(CopyFilesTest, RelativePathsStopTheWholeBatch) {
  const auto before = snapshot();
  const json copies = json::array(
      {pair("card/Saves/gb/x.sav", "card/Assets/x.sav"), json::array({"Saves/gb/x.sav", (card / "y.sav").string()})});
  EXPECT_EQ(error("copy_files", {{"copies", copies}}), R"(Path "Saves/gb/x.sav" is not absolute)");
  // The first pair is valid, yet it is not copied: the paths are checked before the tree is
  // touched.
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(events.empty());
}

TEST_F(FilesTest, DeleteFilesRemovesFilesButNeverFoldersAndSaysSo) {
  write("card/Memories/Screenshots/a.png", "a");
  write("card/Memories/Screenshots/b.png", "b");
  // The folder alone turns the reply to false; the missing file counts as done. b.png stands after
  // the folder in the list, so its removal shows that the batch goes on.
  EXPECT_EQ(ok("delete_files", {{"paths",
                                 {"Memories/Screenshots/a.png", "Saves/gb", (card / "Memories/Screenshots/b.png").string(),
                                  "Memories/missing.png"}}}),
            false);
  EXPECT_FALSE(present("card/Memories/Screenshots/a.png"));
  EXPECT_FALSE(present("card/Memories/Screenshots/b.png"));
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "save-x");
  EXPECT_EQ(ok("delete_files", {{"paths", json::array()}}), true);
}

TEST_F(FilesTest, DeleteFilesCountsAPathAlreadyGoneAsDone) {
  write("card/Memories/Screenshots/a.png", "a");
  EXPECT_EQ(ok("delete_files", {{"paths", {"Memories/Screenshots/a.png", "Memories/missing.png"}}}), true);
  EXPECT_FALSE(present("card/Memories/Screenshots/a.png"));
}

TEST_F(FilesTest, CreateFolderIfMissingSaysWhetherItMadeOne) {
  struct Case {
    fs::path path;
    bool created;
  };
  // A file at the path counts as already there and is left alone, while a file in the middle of a
  // path is an error, as checked below.
  const std::vector<Case> cases = {
      {card / "Saves", false},
      {card / "Saves/gb/x.sav", false},
      {card / "Assets/new/nested/folder", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("create_folder_if_missing", {{"path", c.path.string()}}), c.created) << c.path;
  EXPECT_TRUE(fs::is_directory(card / "Assets/new/nested/folder"));
  EXPECT_EQ(read("card/Saves/gb/x.sav"), "save-x");
  EXPECT_EQ(error("create_folder_if_missing", {{"path", "Assets/other"}}), R"(Path "Assets/other" is not absolute)");
  EXPECT_EQ(error("create_folder_if_missing", {{"path", (card / "Saves/gb/x.sav/inner").string()}}),
            "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tessary::testing
