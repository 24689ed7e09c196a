/*
 * Drives the install task mainly with dropped files and checks which drops start an install, how
 * one ends, and what holds while a question is open. Requests are served in order, so a valid one
 * sent last, with its events alone in the record, shows that those before it were ignored. The
 * card's lock serves as the sign that an install is still undecided.
 */
#include <gtest/gtest.h>

#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

TEST_F(ZipInstallTest, ADroppedZipIsInstalledAndOtherDropsAreIgnored) {
  const std::string zip = zip_bytes({{"Cores/A.B/core.json", core_json("A", "B", {"gb"})}});
  write("drops/core.zip", zip);
  write("drops/other.zip", zip);
  write("drops/CORE.ZIP", zip);
  write("drops/notes.txt", "notes");
  start_task();

  // Two zips in one drop, an upper-case extension and a text file are each passed over; the single
  // core.zip further down is the one that counts.
  drop({(base / "drops/core.zip").string(), (base / "drops/other.zip").string()});
  drop({(base / "drops/CORE.ZIP").string()});
  drop({(base / "drops/notes.txt").string()});
  page.answer_install(allow({"Cores/A.B/core.json"}));
  drop({(base / "drops/core.zip").string()});
  ASSERT_TRUE(page.wait_for_finished());

  const auto questions = page.payloads(kInstallZipEvent);
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.front(),
            R"({"type":"InstallZipEvent","title":"Installing core.zip","files":[)"
            R"({"path":"Cores/A.B/core.json","exists":false}],"progress":null})");
  EXPECT_EQ(page.progress(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 0}, {1, 1}}));
  EXPECT_EQ(page.payloads(kInstallZipFinished).size(), 1u);
  EXPECT_EQ(read("card/Cores/A.B/core.json"), core_json("A", "B", {"gb"}));
}

TEST_F(ZipInstallTest, DropsBeforeACardIsOpenAreIgnored) {
  write("drops/core.zip", zip_bytes({{"a.txt", "a"}}));
  *state->pocket_path.write() = fs::path();
  start_task();
  drop({(base / "drops/core.zip").string()});
  // Served after the drop: nothing is fetched for a card that is not there.
  install_core({{"core_name", "A.B"}, {"zip_url", "http://127.0.0.1:9/core.zip"}});
  ASSERT_TRUE(page.wait_for_finished());
  // The drop left no event at all, not even a finished one; the single event is the failed core
  // install.
  EXPECT_EQ(page.seen().size(), 1u);
  EXPECT_EQ(page.payloads(kInstallZipFinished)[0],
            R"({"type":"ZipInstallFinished","error":"Unable to install core:\nNo card folder is open"})");

  *state->pocket_path.write() = card;
  page.answer_install(decline());
  drop({(base / "drops/core.zip").string()});
  ASSERT_TRUE(page.wait_for_finished(2));
  // One question after two drops: the first was discarded, not kept until a card was opened.
  EXPECT_EQ(page.payloads(kInstallZipEvent).size(), 1u);
}

TEST_F(ZipInstallTest, AZipThatIsNotOneFailsTheDroppedInstall) {
  write("drops/core.zip", "not a zip");
  start_task();
  drop({(base / "drops/core.zip").string()});
  ASSERT_TRUE(page.wait_for_finished());
  // The zip is opened before the user is asked, so a bad one ends without a question.
  ASSERT_EQ(page.names(), std::vector<std::string>{kInstallZipFinished});
  const auto error = nlohmann::json::parse(page.payloads(kInstallZipFinished)[0])["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("Unable to install core:\n")) << error;
}

TEST_F(ZipInstallTest, RequestsWaitForTheOpenQuestionAndAreServedInOrder) {
  const std::string zip = zip_bytes({{"a.txt", "a"}});
  write("drops/first.zip", zip);
  write("drops/second.zip", zip);
  start_task();

  drop({(base / "drops/first.zip").string()});
  ASSERT_TRUE(page.wait_for_question());
  drop({(base / "drops/second.zip").string()});
  EXPECT_TRUE(locked_for_writing(card)) << "the card stays locked while the user decides";

  // The recorder replies when a question arrives, so the queued answer goes to the second one; the
  // first is already open and gets its answer from the next line. Queued first, because the second
  // question can follow at once.
  page.answer_install(decline());
  page.send(kInstallConfirmation, decline());
  ASSERT_TRUE(page.wait_for_finished(2));
  const auto questions = page.payloads(kInstallZipEvent);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_NE(questions[0].find("Installing first.zip"), std::string::npos);
  EXPECT_NE(questions[1].find("Installing second.zip"), std::string::npos);
  EXPECT_FALSE(locked_for_writing(card));
}

TEST_F(ZipInstallTest, AGonePageDeclinesTheOpenQuestion) {
  write("drops/core.zip", zip_bytes({{"Cores/A.B/core.json", "{}"}}));
  start_task();
  const auto before = snapshot();
  size_t asked = 0;
  for (const char* gone : {kPageLoadEvent, kWindowClosedEvent}) {
    const size_t finished = page.payloads(kInstallZipFinished).size();
    drop({(base / "drops/core.zip").string()});
    // One question per round, counted over the whole test: 1 in the first round, 2 in the second.
    ASSERT_TRUE(page.wait_for_question(++asked));
    (void)fake.app->emit(gone, ojson{{"label", "plugin-x"}});
    EXPECT_TRUE(locked_for_writing(card)) << "another window's page going changes nothing";
    (void)fake.app->emit(gone, ojson{{"label", "main"}});
    ASSERT_TRUE(page.wait_for_finished(finished + 1)) << gone;
    EXPECT_EQ(page.payloads(kInstallZipFinished).back(), R"({"type":"ZipInstallFinished","error":null})");
  }
  EXPECT_FALSE(locked_for_writing(card));
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace tessary::install_zip::testing
