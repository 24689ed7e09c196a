/*
 * Checks moving a game on the card together with its save. Each move test lays out files in a
 * temporary card folder, calls move_game directly with two paths relative to the card, and then
 * looks at which files and folders exist. The save's path is derived from the game's path, and one
 * test checks that rule on its own. The others cover replaced, missing and identical paths, paths
 * off the card, and saves that cannot follow their game.
 */
#include "commands/move_game.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::read_file;
using testing::write_file;

class MoveGameTest : public ::testing::Test {
 protected:
  MoveGameTest() {
    // The folder is made first and then set as the open card; the last step is what
    // WithoutACardNothingIsMoved undoes.
    fs::create_directories(card_);
    *state_->pocket_path.write() = card_;
  }

  CommandReply move(const std::string& source, const std::string& dest) {
    const json args = {{"sourcePath", source}, {"destPath", dest}};
    return move_game(context_, CommandArgs(args));
  }

  // Members are built in this order, and each path is derived from the one before. The folder
  // comes first, so it also outlives the state and the context.
  tessary::testing::TempFolder temp_folder_{"tessary-move"};
  fs::path temp_ = temp_folder_.path();
  fs::path card_ = temp_ / "card";
  std::shared_ptr<TessaryState> state_ = std::make_shared<TessaryState>();
  CommandContext context_{nullptr, state_, nullptr, "main"};
};

TEST_F(MoveGameTest, SavePathReplacesTheFirstAssetsAndSetsTheExtension) {
  // The first Assets is replaced as text, even inside a longer name: MyAssets/Assets becomes
  // MySaves/Assets. Without an Assets just the extension changes. Only the part after the last dot
  // is replaced, so two.dots.gbc gives two.dots.sav, and a name without an extension gains .sav.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Assets/gb/common/game.gb", "Saves/gb/common/game.sav"},
      {"roms/game.gb", "roms/game.sav"},
      {"MyAssets/Assets/game.gba", "MySaves/Assets/game.sav"},
      {"Assets/gb/no-extension", "Saves/gb/no-extension.sav"},
      {"Assets/gb/two.dots.gbc", "Saves/gb/two.dots.sav"},
  };
  for (const auto& [game, save] : cases) EXPECT_EQ(save_path_for_game(game), fs::path(save)) << game;
}

TEST_F(MoveGameTest, MovesTheGameAndItsSave) {
  // The save lies where save_path_for_game puts it for this game; in another place it would not be
  // found.
  write_file(card_ / "Assets/gb/common/game.gb", "rom");
  write_file(card_ / "Saves/gb/common/game.sav", "save");

  auto reply = move("Assets/gb/common/game.gb", "Assets/gb/moved/game.gb");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(read_file(card_ / "Assets/gb/moved/game.gb"), "rom");
  EXPECT_EQ(read_file(card_ / "Saves/gb/moved/game.sav"), "save");
  EXPECT_FALSE(fs::exists(card_ / "Assets/gb/common/game.gb"));
  EXPECT_FALSE(fs::exists(card_ / "Saves/gb/common/game.sav"));
  // Only the two moved files are left: no temporary copies.
  size_t files = 0;
  // Adding the bool counts regular files and leaves folders out, so the emptied source folders do
  // not matter.
  for (const auto& entry : fs::recursive_directory_iterator(card_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST_F(MoveGameTest, AGameWithoutASaveIsMovedAndGetsASaveFolder) {
  write_file(card_ / "Assets/gb/game.gb", "rom");
  auto reply = move("Assets/gb/game.gb", "Assets/gb/new/game.gb");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(read_file(card_ / "Assets/gb/new/game.gb"), "rom");
  EXPECT_FALSE(fs::exists(card_ / "Assets/gb/game.gb"));
  // The folder for the save is made even though there is no save to put in it.
  EXPECT_TRUE(fs::is_directory(card_ / "Saves/gb/new"));
}

TEST_F(MoveGameTest, AnExistingDestinationIsReplaced) {
  write_file(card_ / "Assets/a/game.gb", "new");
  // Different contents show which file survived: the destination must hold the source's bytes
  // afterwards.
  write_file(card_ / "Assets/b/game.gb", "old");
  ASSERT_TRUE(move("Assets/a/game.gb", "Assets/b/game.gb").has_value());
  EXPECT_EQ(read_file(card_ / "Assets/b/game.gb"), "new");
  EXPECT_FALSE(fs::exists(card_ / "Assets/a/game.gb"));
}

// The folders are made before the copy is tried, so they stay behind after the failure, while no
// empty game file may appear.
TEST_F(MoveGameTest, AMissingSourceAnswersTheIoErrorAfterMakingTheFolders) {
  auto reply = move("Assets/gb/none.gb", "Assets/gb/dest/none.gb");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(card_ / "Assets/gb/dest"));
  EXPECT_TRUE(fs::is_directory(card_ / "Saves/gb/dest"));
  EXPECT_FALSE(fs::exists(card_ / "Assets/gb/dest/none.gb"));
}

TEST_F(MoveGameTest, PathsThatLeaveTheCardAreRefusedAndNothingMoves) {
  const fs::path outside = temp_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(card_ / "Assets");
  fs::create_directory_symlink(outside, card_ / "Assets/out");
  write_file(card_ / "Assets/game.gb", "rom");
  write_file(outside / "theirs.gb", "theirs");

  // The first four cases have a bad destination: dots, an absolute path, a linked folder, and dots
  // after a harmless start. In the fourth, three .. steps undo Assets, gb and the card folder. The
  // last three have a bad source; the final one is absolute and refused even though it points into
  // the card.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Assets/game.gb", "../outside/game.gb"},
      {"Assets/game.gb", (outside / "game.gb").string()},
      {"Assets/game.gb", "Assets/out/game.gb"},
      {"Assets/game.gb", "Assets/gb/../../../outside/game.gb"},
      {"../outside/theirs.gb", "Assets/theirs.gb"},
      {"Assets/out/theirs.gb", "Assets/theirs.gb"},
      {(card_ / "Assets/game.gb").string(), "Assets/gb/game.gb"},
  };
  for (const auto& [source, dest] : cases) {
    auto reply = move(source, dest);
    ASSERT_FALSE(reply.has_value()) << source << " -> " << dest;
    // Just this part of the text is compared, since the quoted path differs from case to case.
    EXPECT_NE(reply.error().text().find("leaves the card folder"), std::string::npos) << reply.error().text();
  }
  EXPECT_EQ(read_file(card_ / "Assets/game.gb"), "rom");
  EXPECT_EQ(read_file(outside / "theirs.gb"), "theirs");
  size_t outside_entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++outside_entries;
  // The one entry is theirs.gb, so no game was copied out under another name.
  EXPECT_EQ(outside_entries, 1u);
  // Both paths must be checked before folders are made. The last case has a valid destination in
  // Assets/gb, so making folders first would leave that folder behind.
  EXPECT_FALSE(fs::exists(card_ / "Assets/gb"));
  EXPECT_FALSE(fs::exists(card_ / "Saves"));
}

TEST_F(MoveGameTest, WithoutACardNothingIsMoved) {
  *state_->pocket_path.write() = fs::path();
  // No game file exists in this test either, so the answer shows that the open card is checked
  // before the source is looked up.
  auto reply = move("Assets/game.gb", "Assets/gb/game.gb");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "No card folder is open");
}

TEST_F(MoveGameTest, MovingAGameOntoItselfKeepsIt) {
  write_file(card_ / "Assets/gb/game.gb", "rom");
  write_file(card_ / "Saves/gb/game.sav", "save");
  // The second spelling differs as text but names the same file, so comparing the two strings
  // would not be enough. Copying the file onto itself and then deleting the source would lose the
  // game.
  for (const char* dest : {"Assets/gb/game.gb", "Assets/gb/./game.gb"}) {
    auto reply = move("Assets/gb/game.gb", dest);
    ASSERT_FALSE(reply.has_value());
    EXPECT_NE(reply.error().text().find("are the same file"), std::string::npos);
  }
  EXPECT_EQ(read_file(card_ / "Assets/gb/game.gb"), "rom");
  EXPECT_EQ(read_file(card_ / "Saves/gb/game.sav"), "save");
}

TEST_F(MoveGameTest, ASaveThatIsNotCopiedStaysWhereItIs) {
  // A new extension keeps the save's path: the save is already in place.
  write_file(card_ / "Assets/gb/game.gb", "rom");
  // game.gb and game.gbc both map to Saves/gb/game.sav. Removing the old save after the move would
  // delete the one save there is.
  write_file(card_ / "Saves/gb/game.sav", "save");
  ASSERT_TRUE(move("Assets/gb/game.gb", "Assets/gb/game.gbc").has_value());
  EXPECT_EQ(read_file(card_ / "Assets/gb/game.gbc"), "rom");
  EXPECT_EQ(read_file(card_ / "Saves/gb/game.sav"), "save");

  // A folder in the save's place makes its copy fail.
  write_file(card_ / "Assets/gb/other.gb", "rom2");
  write_file(card_ / "Saves/gb/other.sav", "save2");
  fs::create_directories(card_ / "Saves/gb/blocked/other.sav");
  // The move still succeeds when the save cannot be copied: the game goes to its new place, and
  // the save must stay at its old path rather than be lost.
  ASSERT_TRUE(move("Assets/gb/other.gb", "Assets/gb/blocked/other.gb").has_value());
  EXPECT_EQ(read_file(card_ / "Assets/gb/blocked/other.gb"), "rom2");
  EXPECT_EQ(read_file(card_ / "Saves/gb/other.sav"), "save2");
  // The save must not have been put inside the folder that blocks it.
  EXPECT_TRUE(fs::is_empty(card_ / "Saves/gb/blocked/other.sav"));
}

}  // namespace
}  // namespace tessary
