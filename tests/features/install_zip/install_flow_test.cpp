/*
 * Drops zips on the running install task and checks a whole install: the question, the progress,
 * the files on the card and the final payload. The fixture starts the task, a test sets the page's
 * answer, and install() then writes the zip, drops it and waits for one more finished event. The
 * paths in an answer need not match the zip, so several tests choose paths that it lacks or that
 * lead off the card.
 */
#include <gtest/gtest.h>

#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

class InstallFlowTest : public ZipInstallTest {
 protected:
  InstallFlowTest() { start_task(); }

  // Drops a zip of these entries and waits for the end of its install.
  void install(const std::vector<ZipItem>& items) {
    write("drops/core.zip", zip_bytes(items));
    // Counted before the drop, because finished events from earlier installs in the same test
    // remain in the list.
    const size_t finished = page.payloads(kInstallZipFinished).size();
    drop({(base / "drops/core.zip").string()});
    ASSERT_TRUE(page.wait_for_finished(finished + 1));
  }
  std::string last_finished() { return page.payloads(kInstallZipFinished).back(); }
  static std::string finished_with(const std::string& error) {
    // The keys stand in the order of the real payload, since it is compared as text.
    return ojson{{"type", "ZipInstallFinished"}, {"error", error}}.dump();
  }
};

// A declined install and one with nothing chosen end with this too: the null says only that no
// error stopped it.
constexpr const char* kFinishedWell = R"({"type":"ZipInstallFinished","error":null})";

TEST_F(InstallFlowTest, DecliningChangesNothing) {
  write("card/Cores/A.B/core.json", "old");
  const auto before = snapshot();
  page.answer_install(decline());
  install({{"Cores/A.B/core.json", "new"}});
  // The only InstallZipEvent is the question itself, so no progress is reported after a refusal.
  EXPECT_EQ(page.names(), (std::vector<std::string>{kInstallZipEvent, kInstallZipFinished}));
  EXPECT_EQ(last_finished(), kFinishedWell);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(temp_parent_is_empty());
}

TEST_F(InstallFlowTest, ProgressSkipsFoldersAlreadyOnTheCard) {
  fs::create_directories(card / "Cores/A.B");
  page.answer_install(allow({"Cores/A.B/core.json", "Cores/A.B/", "Cores/A.B/data.json"}));
  install({folder_entry("Cores/A.B/"), {"Cores/A.B/core.json", "core"}, {"Cores/A.B/data.json", "data"}});
  using Progress = std::vector<std::pair<uint64_t, uint64_t>>;
  // Progress follows the order of the answer, not of the zip. core.json brings the value to 1, the
  // folder already on the card counts as the second without an event, and data.json brings it to
  // 3.
  EXPECT_EQ(page.progress(), (Progress{{3, 0}, {3, 1}, {3, 3}}));
  EXPECT_EQ(read("card/Cores/A.B/data.json"), "data");
}

TEST_F(InstallFlowTest, AnEmptyChoiceUnpacksAndFinishes) {
  page.answer_install(allow({}));
  install({{"a.txt", "a"}});
  // With nothing chosen there is still one progress event, with 0 as both its maximum and its
  // value.
  EXPECT_EQ(page.progress(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_EQ(last_finished(), kFinishedWell);
  EXPECT_FALSE(present("card/a.txt"));
}

TEST_F(InstallFlowTest, PlatformFilesGoToTheArchiveOnlyWhenArchivedThere) {
  write("card/Platforms/_archive/gb.json", "archived");
  // The archive holds this name as well, yet the new gb.JSON goes to Platforms and the archived
  // one stays as it was, so the ending is matched by case. The image and nes.json have no archived
  // copy and also go to their usual place.
  write("card/Platforms/_archive/gb.JSON", "archived upper");
  page.answer_install(allow({"Platforms/gb.json", "Platforms/gb.JSON", "Platforms/_images/gb.bin", "Platforms/nes.json"}));
  install({{"Platforms/gb.json", "gb"},
           {"Platforms/gb.JSON", "GB"},
           {"Platforms/_images/gb.bin", "image"},
           {"Platforms/nes.json", "nes"}});
  EXPECT_EQ(read("card/Platforms/_archive/gb.json"), "gb");
  EXPECT_FALSE(present("card/Platforms/gb.json"));
  EXPECT_EQ(read("card/Platforms/gb.JSON"), "GB");
  EXPECT_EQ(read("card/Platforms/_archive/gb.JSON"), "archived upper");
  EXPECT_EQ(read("card/Platforms/_images/gb.bin"), "image");
  EXPECT_EQ(read("card/Platforms/nes.json"), "nes");
}

TEST_F(InstallFlowTest, PathsTheZipLacks) {
  write("card/Assets/gb/common/corrupt.bin", "bad");
  // With the last argument true, a chosen path that the zip lacks is deleted from the card.
  // never.bin is in neither place and still counts as done, so the progress reaches 3 of 3.
  page.answer_install(allow({"a.txt", "Assets/gb/common/corrupt.bin", "Assets/gb/common/never.bin"}, false, true));
  install({{"a.txt", "a"}});
  EXPECT_EQ(last_finished(), kFinishedWell);
  EXPECT_FALSE(present("card/Assets/gb/common/corrupt.bin"));
  EXPECT_EQ(page.progress().back(), (std::pair<uint64_t, uint64_t>{3, 3}));

  write("card/Assets/gb/common/kept.bin", "kept");
  // Without that argument the same situation is an error. kept.bin stands in the middle to show
  // the order: b.txt is already written, kept.bin is left alone, and c.txt is never reached
  // although the zip has it.
  page.answer_install(allow({"b.txt", "Assets/gb/common/kept.bin", "c.txt"}));
  install({{"b.txt", "b"}, {"c.txt", "c"}});
  EXPECT_EQ(last_finished(), finished_with("Unable to install core:\nNo such file or directory (os error 2)"));
  EXPECT_EQ(read("card/b.txt"), "b") << "what came before the failure stays";
  EXPECT_EQ(read("card/Assets/gb/common/kept.bin"), "kept");
  EXPECT_FALSE(present("card/c.txt"));
  EXPECT_TRUE(temp_parent_is_empty()) << "the unpacked copy goes after a failure too";
}

TEST_F(InstallFlowTest, MovedFileCleanUp) {
  struct Case {
    std::string name;
    bool handle_moved_files;
    std::string other_core_data;  // data.json of another installed core, if any
    bool old_copy_stays;
  };
  // The old copy goes only if the answer asks for it and no other installed core names the file.
  // In the last case the other core names "x/a.bin", and the file name alone is enough to keep
  // Assets/gb/old/a.bin.
  const std::vector<Case> cases = {
      {"asked", true, "", false},
      {"not asked", false, "", true},
      {"another core names the file", true, R"({"data":{"data_slots":[{"name":"BIOS","filename":"a.bin"}]}})", true},
      {"another core names it as an alternate", true,
       R"({"data":{"data_slots":[{"name":"BIOS","filename":"b.bin","alternate_filenames":["x/a.bin"]}]}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one card. Cores has to go as well, or the Other.Core of one case would
    // protect the file in the next.
    fs::remove_all(card / "Assets");
    fs::remove_all(card / "Cores");
    write("card/Assets/gb/old/a.bin", "old");
    write("card/Assets/nes/a.bin", "nes");
    write("card/Platforms/a.bin", "platforms");
    if (!c.other_core_data.empty()) {
      write("card/Cores/Other.Core/core.json", core_json("Other", "Core", {"gb"}));
      write("card/Cores/Other.Core/data.json", c.other_core_data);
    }
    // Platforms/x/a.bin has the same file name as Platforms/a.bin, which must stay: the clean-up
    // does not reach outside Assets, nor into the folder of another platform such as nes.
    page.answer_install(allow({"Cores/New.Core/data.json", "Assets/gb/new/a.bin", "Platforms/x/a.bin"},
                              c.handle_moved_files));
    install({{"Cores/New.Core/data.json", R"({"data":{"data_slots":[{"name":"BIOS","filename":"a.bin"}]}})"},
             {"Assets/gb/new/a.bin", "new"},
             {"Platforms/x/a.bin", "x"}});
    EXPECT_EQ(last_finished(), kFinishedWell);
    EXPECT_EQ(present("card/Assets/gb/old/a.bin"), c.old_copy_stays);
    EXPECT_EQ(read("card/Assets/gb/new/a.bin"), "new");
    EXPECT_EQ(read("card/Assets/nes/a.bin"), "nes");
    EXPECT_EQ(read("card/Platforms/a.bin"), "platforms");
  }
}

TEST_F(InstallFlowTest, ZipsWithEntriesThatCouldLeaveAreRefusedUnprobed) {
  write("outside/x", "outside");
  // One such entry refuses the whole zip, even beside a harmless a.txt. The link is refused for
  // being a link, although its target is inside the zip.
  const std::vector<std::pair<std::string, std::vector<ZipItem>>> cases = {
      {"Refusing zip entry ../x: its path leaves the destination folder", {{"a.txt", "a"}, {"../x", "evil"}}},
      {"Refusing zip entry /tmp/x: its path leaves the destination folder", {{"/tmp/x", "evil"}}},
      {"Refusing zip entry Cores/link: it is a symbolic link", {link_entry("Cores/link", "a.txt"), {"a.txt", "a"}}},
  };
  const auto before = snapshot();
  for (const auto& [error, items] : cases) {
    // An answer is ready although no question is expected, so an install that did ask would go on
    // and show up in the checks below.
    page.answer_install(allow({"a.txt", "../x"}));
    install(items);
    EXPECT_EQ(last_finished(), finished_with("Unable to install core:\n" + error));
  }
  EXPECT_EQ(page.payloads(kInstallZipEvent).size(), 0u) << "no question is asked";
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(read("outside/x"), "outside");
}

TEST_F(InstallFlowTest, ChosenPathsThatLeaveTheCardArePassedOver) {
  write("outside/secret", "secret");
  fs::create_directory_symlink(base / "outside", card / "Linked");
  // Both options are on, so that neither writing nor deleting may follow these paths.
  // "../outside/secret" is not in the zip and would be a deletion, while "Linked/secret" is in it
  // and would be written through the link. Unlike a bad zip entry, a bad choice does not end the
  // install.
  page.answer_install(allow({"../outside/secret", "/tmp/elsewhere", "Linked/secret", "a.txt"}, true, true));
  install({{"a.txt", "a"}, {"Linked/secret", "overwritten"}});
  EXPECT_EQ(last_finished(), kFinishedWell);
  EXPECT_EQ(read("outside/secret"), "secret");
  EXPECT_EQ(read("card/a.txt"), "a");
}

TEST_F(InstallFlowTest, AnswersThatEndTheInstall) {
  // The first answer is readable but of the wrong kind. The second cannot be read at all, as
  // delete_missing may be absent but not null, and the waiting install then sees its channel
  // closed.
  const std::vector<std::pair<ojson, std::string>> cases = {
      {replace_answer(true), "Wrong install_confirm type"},
      {ojson{{"type", "InstallConfirmation"}, {"paths", {"a.txt"}}, {"handle_moved_files", false}, {"allow", true},
             {"delete_missing", nullptr}},
       "channel closed"},
  };
  for (const auto& [answer, error] : cases) {
    page.answer_install(answer);
    install({{"a.txt", "a"}});
    EXPECT_EQ(last_finished(), finished_with("Unable to install core:\n" + error));
  }
  EXPECT_FALSE(present("card/a.txt"));
}

TEST_F(InstallFlowTest, ADamagedUpdatersFileSkipsOnlyTheReplacement) {
  page.answer_install(allow({"Cores/A.B/core.json", "Cores/A.B/updaters.json"}));
  // The damaged file is itself installed as it came. It is only when the earlier cores are to be
  // read from it that the replacement is dropped, without a question and without an error.
  install({{"Cores/A.B/core.json", core_json("A", "B", {"gb"})}, {"Cores/A.B/updaters.json", "{broken"}});
  EXPECT_EQ(last_finished(), kFinishedWell);
  EXPECT_EQ(page.payloads(kReplaceConfirmRequest).size(), 0u);
  EXPECT_EQ(read("card/Cores/A.B/updaters.json"), "{broken");
}

}  // namespace
}  // namespace tessary::install_zip::testing
