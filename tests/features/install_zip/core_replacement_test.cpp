/*
 * Runs the replacement of earlier cores on a card folder of real files. Some tests go through a
 * whole zip install whose updaters.json names the earlier cores, others call
 * replace_previous_cores directly with a ZipInstallPage, and the last one tries move_folder_files
 * alone. The fixture lays out the earlier core, the page gets its answers before anything is
 * asked, and the tests then compare the files on the card with what they expect or with a snapshot
 * taken before.
 */
#include <gtest/gtest.h>

#include "features/install_zip/core_replacement.h"
#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

// An earlier core Old.Core of the platform "gbold", with data in every folder.
class CoreReplacementTest : public ZipInstallTest {
 protected:
  CoreReplacementTest() {
    write("card/Cores/Old.Core/core.json", core_json("Old", "Core", {"gbold"}));
    write("card/Cores/Old.Core/bitstream.rbf", "old bitstream");
    write("card/Assets/gbold/Old.Core/game.bin", "old game");
    write("card/Assets/gbold/common/bios.bin", "shared bios");
    write("card/Saves/gbold/Old.Core/game.sav", "old save");
    write("card/Saves/gbold/common/shared.sav", "shared save");
    write("card/Settings/Old.Core/x.json", "old x");
    // x.json exists for both cores and y.json only for the new one, so a move shows both what it
    // overwrites and what it leaves in place.
    write("card/Settings/New.Core/x.json", "new x");
    write("card/Settings/New.Core/y.json", "new y");
  }

  // Installs New.Core (platform "gb") whose updaters.json names `previous`.
  void install_new_core(const ojson& previous) {
    // Callers start the task and set the answer to the replace question first, because this helper
    // sets only the install answer and then waits for the end.
    write("drops/core.zip",
          zip_bytes({{"Cores/New.Core/core.json", core_json("New", "Core", {"gb"})},
                     {"Cores/New.Core/updaters.json", ojson{{"previous", previous}}.dump()}}));
    page.answer_install(allow({"Cores/New.Core/core.json", "Cores/New.Core/updaters.json"}));
    drop({(base / "drops/core.zip").string()});
    // A failed ASSERT here leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(page.wait_for_finished());
    EXPECT_EQ(page.payloads(kInstallZipFinished).back(), R"({"type":"ZipInstallFinished","error":null})");
  }

  // Every file below the card outside the new core's own folder.
  std::map<std::string, std::string> data_files() const {
    // Folders appear in the snapshot with the value "<dir>" and are dropped here, so folders left
    // empty by a move do not show in a comparison of this map.
    auto all = snapshot();
    std::erase_if(all, [](const auto& entry) { return entry.first.starts_with("Cores/New.Core") || entry.second == "<dir>"; });
    return all;
  }

  static ojson old_core() { return ojson{{"author", "Old"}, {"platform_id", "gbold"}, {"shortname", "Core"}}; }
};

TEST_F(CoreReplacementTest, AnAllowedReplacementMovesTheEarlierCoresData) {
  start_task();
  page.answer_replace(replace_answer(true));
  // Not.There has no folder on the card. The question lists it all the same, and it does not stop
  // Old.Core from being replaced.
  install_new_core(ojson::array({old_core(), {{"author", "Not"}, {"platform_id", "gb"}, {"shortname", "There"}}}));

  EXPECT_EQ(page.payloads(kReplaceConfirmRequest),
            std::vector<std::string>{R"({"type":"ReplaceConfirmEvent","previous_core_names":["Old.Core","Not.There"]})"});
  EXPECT_EQ(page.payloads(kInstallZipEvent).back(),
            R"({"type":"InstallZipEvent","title":"Replacing core Old.Core","files":null,"progress":{"max":100,"value":1}})");
  EXPECT_FALSE(present("card/Cores/Old.Core"));
  // Both parts of a path change: Assets/gbold/Old.Core/game.bin becomes
  // Assets/gb/New.Core/game.bin, while a common folder changes only its platform. In Settings the
  // earlier x.json wins over the new core's own, and y.json stays because nothing is moved onto
  // it.
  EXPECT_EQ(data_files(), (std::map<std::string, std::string>{
                              {"Analogue_Pocket.json", R"({"name":"card"})"},
                              {"Assets/gb/New.Core/game.bin", "old game"},
                              {"Assets/gb/common/bios.bin", "shared bios"},
                              {"Saves/gb/New.Core/game.sav", "old save"},
                              {"Saves/gb/common/shared.sav", "shared save"},
                              {"Settings/New.Core/x.json", "old x"},
                              {"Settings/New.Core/y.json", "new y"},
                          }));
  EXPECT_TRUE(fs::is_directory(card / "Settings/Old.Core")) << "emptied folders stay";
}

TEST_F(CoreReplacementTest, SharedFoldersThatAnotherCoreUsesAreCopied) {
  // Third.Core also names the platform gbold, so the common folders of gbold must still be there
  // for it after Old.Core is gone.
  write("card/Cores/Third.Core/core.json", core_json("Third", "Core", {"gbold"}));
  start_task();
  page.answer_replace(replace_answer(true));
  install_new_core(ojson::array({old_core()}));

  EXPECT_FALSE(present("card/Cores/Old.Core"));
  EXPECT_EQ(read("card/Assets/gbold/common/bios.bin"), "shared bios");
  EXPECT_EQ(read("card/Saves/gbold/common/shared.sav"), "shared save");
  EXPECT_EQ(read("card/Assets/gb/common/bios.bin"), "shared bios");
  EXPECT_EQ(read("card/Saves/gb/common/shared.sav"), "shared save");
  EXPECT_FALSE(present("card/Assets/gbold/Old.Core/game.bin")) << "the core's own folders still move";
}

TEST_F(CoreReplacementTest, NothingChangesWithoutAnInstalledEarlierCoreOrConsent) {
  struct Case {
    std::string name;
    ojson previous;
    std::optional<bool> answer;  // nothing: no question expected
  };
  // The third entry joins to "...Cores/Old.Core", which holds a slash and so cannot be the name of
  // one folder. Like the core that is not installed and the empty list, it leads to no question.
  const std::vector<Case> cases = {
      {"declined", ojson::array({old_core()}), false},
      {"not installed", ojson::array({{{"author", "A"}, {"platform_id", "gb"}, {"shortname", "B"}}}), std::nullopt},
      {"not a folder name", ojson::array({{{"author", ".."}, {"platform_id", "gbold"}, {"shortname", "Cores/Old.Core"}}}),
       std::nullopt},
      {"empty list", ojson::array(), std::nullopt},
  };
  start_task();
  const auto before = data_files();
  // One task serves all cases and its events pile up, so this is a running total: 1 after the
  // declined case, and still 1 after the other three.
  size_t questions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the drop, so that the wait below is for this case's end and not for an earlier
    // one.
    const size_t finished = page.payloads(kInstallZipFinished).size();
    if (c.answer) page.answer_replace(replace_answer(*c.answer));
    write("drops/core.zip",
          zip_bytes({{"Cores/New.Core/core.json", core_json("New", "Core", {"gb"})},
                     {"Cores/New.Core/updaters.json", ojson{{"previous", c.previous}}.dump()}}));
    page.answer_install(allow({"Cores/New.Core/core.json", "Cores/New.Core/updaters.json"}));
    drop({(base / "drops/core.zip").string()});
    ASSERT_TRUE(page.wait_for_finished(finished + 1));
    questions += c.answer ? 1 : 0;
    EXPECT_EQ(page.payloads(kReplaceConfirmRequest).size(), questions);
    EXPECT_EQ(data_files(), before);
  }
  for (const auto& payload : page.payloads(kInstallZipEvent)) {
    EXPECT_EQ(payload.find("Replacing core"), std::string::npos);
  }
}

TEST_F(CoreReplacementTest, AnAnswerOfTheWrongKindChangesNothing) {
  // The task is not started here: the test calls replace_previous_cores itself, with a page object
  // of its own on the same fake context.
  ZipInstallPage desk(*fake.context);
  // An install answer, given where a replace answer is due. The call has to fail before it touches
  // a file, which the full snapshot, folders included, confirms.
  page.answer_replace(allow({}));
  const auto before = snapshot();
  auto replaced = replace_previous_cores(desk, *CardFolders::open(card), CoreSummary{"New", "gb", "Core", {"gb"}},
                                         {CoreUpdateDetails{"Old", "gbold", "Core"}});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().text(), "Wrong replace_confirm payload");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CoreReplacementTest, ACoreThatNamesItselfKeepsItsFolder) {
  ZipInstallPage desk(*fake.context);
  page.answer_replace(replace_answer(true));
  const auto before = snapshot();
  // The new core and the earlier one are both Old.Core on gbold, so each source folder is also its
  // own destination. Removing the earlier core after the move would delete the core just
  // installed. The question is still asked once.
  auto replaced = replace_previous_cores(desk, *CardFolders::open(card), CoreSummary{"Old", "gbold", "Core", {"gbold"}},
                                         {CoreUpdateDetails{"Old", "gbold", "Core"}});
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(page.payloads(kReplaceConfirmRequest).size(), 1u);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CoreReplacementTest, NamingAnEarlierCoreTwiceFailsOnItsSecondRemoval) {
  ZipInstallPage desk(*fake.context);
  page.answer_replace(replace_answer(true));
  // The first entry moves the data and removes the core, and the second then ends the call with an
  // error. Nothing is rolled back, so game.bin is found under New.Core.
  auto replaced = replace_previous_cores(desk, *CardFolders::open(card), CoreSummary{"New", "gb", "Core", {"gb"}},
                                         {CoreUpdateDetails{"Old", "gbold", "Core"}, CoreUpdateDetails{"Old", "gbold", "Core"}});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(read("card/Assets/gb/New.Core/game.bin"), "old game");
}

TEST_F(CoreReplacementTest, MovesNeverCopyAFolderOntoItself) {
  write("card/Assets/gb/A.B/keep.bin", "keep");
  // Three ways to reach the source again: a link to the folder, the same path with a trailing
  // slash, and a separate folder whose keep.bin links to the source file. Comparing path texts
  // would miss them, and a copy followed by a removal of the source would lose the content.
  fs::create_directory_symlink(card / "Assets/gb/A.B", card / "Assets/gb/Alias");
  fs::create_directories(card / "Assets/gb/Half");
  fs::create_symlink(card / "Assets/gb/A.B/keep.bin", card / "Assets/gb/Half/keep.bin");

  for (const char* destination : {"Assets/gb/Alias", "Assets/gb/A.B/", "Assets/gb/Half"}) {
    auto moved = move_folder_files(card / "Assets/gb/A.B", card / destination);
    ASSERT_TRUE(moved) << destination << ": " << moved.error().text();
    EXPECT_EQ(read("card/Assets/gb/A.B/keep.bin"), "keep") << destination;
  }
  // A missing source counts as success, and the destination folder is not created for it.
  EXPECT_TRUE(move_folder_files(card / "Assets/gb/Missing", card / "Assets/gb/Other"));
  EXPECT_FALSE(present("card/Assets/gb/Other"));
}

}  // namespace
}  // namespace tessary::install_zip::testing
