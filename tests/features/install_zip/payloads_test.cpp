/*
 * Checks the messages exchanged with the page and the wait for an answer that connects them.
 * Outgoing payloads are compared as exact text together with their event name, and incoming
 * answers are read from their object and array forms. The confirmation tests ask on a second
 * thread, wait until the question has been emitted, and then act as the page by sending events
 * through the fake app.
 */
#include <gtest/gtest.h>

#include <future>

#include "features/install_zip/payloads.h"
#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

TEST(ToTSPayload, WireFormsKeepTheirKeyOrderAndWriteNulls) {
  struct Case {
    ToTSPayload payload;
    const char* event;
    const char* text;
  };
  // The texts are compared whole, so key order counts and an absent value must be written as null.
  // An empty file list is not an absent one: it gives [] where no list gives null.
  const std::vector<Case> cases = {
      {InstallZipEvent{"Install Core", std::vector<InstallZipFile>{{"core.json", false}}, std::nullopt},
       kInstallZipEvent,
       R"({"type":"InstallZipEvent","title":"Install Core","files":[{"path":"core.json","exists":false}],"progress":null})"},
      {InstallZipEvent{"Install Core", std::vector<InstallZipFile>{}, std::nullopt}, kInstallZipEvent,
       R"({"type":"InstallZipEvent","title":"Install Core","files":[],"progress":null})"},
      {InstallZipEvent{"Installing Zip...", std::nullopt, InstallZipProgress{4, 1}}, kInstallZipEvent,
       R"({"type":"InstallZipEvent","title":"Installing Zip...","files":null,"progress":{"max":4,"value":1}})"},
      {ReplaceConfirmEvent{{"A.B", "C.D"}}, kReplaceConfirmRequest,
       R"({"type":"ReplaceConfirmEvent","previous_core_names":["A.B","C.D"]})"},
      {ZipInstallFinished{}, kInstallZipFinished, R"({"type":"ZipInstallFinished","error":null})"},
      {DownloadProgress{"http://x/y.zip", 400, 1000}, kDownloadProgress,
       R"({"type":"DownloadProgress","url":"http://x/y.zip","downloaded":400,"total_size":1000})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_text(c.payload), c.text);
    EXPECT_STREQ(event_name(c.payload), c.event);
  }
}

TEST(FromTSPayload, ReadsBothAnswersInEitherForm) {
  struct Case {
    const char* text;
    std::optional<FromTSPayload> read;  // nothing: unreadable
  };
  // In an object the type may stand anywhere, an unknown key is ignored and a missing
  // delete_missing reads as false. An array is read by position with the type first, so an install
  // answer has four or five elements and a replace answer exactly two. A null delete_missing, a
  // repeated type, other letter case or the text "true" makes the answer unreadable.
  const std::vector<Case> cases = {
      {R"({"type":"InstallConfirmation","paths":["core.json"],"handle_moved_files":true,"allow":true})",
       InstallConfirmation{{"core.json"}, true, true, false}},
      {R"({"paths":[],"handle_moved_files":false,"allow":true,"delete_missing":true,"type":"InstallConfirmation"})",
       InstallConfirmation{{}, false, true, true}},
      {R"(["InstallConfirmation",["a"],false,true])", InstallConfirmation{{"a"}, false, true, false}},
      {R"(["InstallConfirmation",["a"],false,true,true])", InstallConfirmation{{"a"}, false, true, true}},
      {R"({"allow":true,"type":"ReplaceConfirmation","title":1})", ReplaceConfirmation{true}},
      {R"(["ReplaceConfirmation",false])", ReplaceConfirmation{false}},
      {R"({"type":"InstallConfirmation","paths":[],"handle_moved_files":true,"allow":true,"delete_missing":null})",
       std::nullopt},
      {R"({"type":"installConfirmation","paths":[],"handle_moved_files":true,"allow":true})", std::nullopt},
      {R"({"type":"InstallConfirmation","paths":[],"allow":true})", std::nullopt},
      {R"({"type":"ReplaceConfirmation","allow":"true"})", std::nullopt},
      {R"({"type":"ReplaceConfirmation","type":"ReplaceConfirmation","allow":true})", std::nullopt},
      {R"(["InstallConfirmation",["a"],false])", std::nullopt},
      {R"(["ReplaceConfirmation",true,true])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = json::from_text<FromTSPayload>(c.text);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text << (read ? "" : ": " + read.error().message);
    if (!read) continue;
    // Checked with ASSERT, because std::get on the expected value below would throw if the two
    // held different kinds.
    ASSERT_EQ(read->index(), c.read->index()) << c.text;
    if (const auto* install = std::get_if<InstallConfirmation>(&*read)) {
      const auto& expected = std::get<InstallConfirmation>(*c.read);
      EXPECT_EQ(install->paths, expected.paths) << c.text;
      EXPECT_EQ(install->handle_moved_files, expected.handle_moved_files) << c.text;
      EXPECT_EQ(install->allow, expected.allow) << c.text;
      EXPECT_EQ(install->delete_missing, expected.delete_missing) << c.text;
    } else {
      EXPECT_EQ(std::get<ReplaceConfirmation>(*read).allow, std::get<ReplaceConfirmation>(*c.read).allow) << c.text;
    }
  }
}

class ConfirmationTest : public ::testing::Test {
 protected:
  ConfirmationTest() {
    // A promise can be set only once, so each question needs a fresh one: a second event on the
    // same promise would throw here.
    ids.push_back(fake.app->listen(kInstallZipEvent, [this](const platform::Event&) { asked.set_value(); }));
  }
  ~ConfirmationTest() override {
    // This runs before the members are destroyed, so the listener is removed while the promise it
    // sets still exists.
    for (auto id : ids) fake.app->unlisten(id);
  }

  // Asks on another thread, as the task does; answers once the question is out.
  std::expected<FromTSPayload, Error> ask_and(const std::function<void()>& answer) {
    auto result = std::async(std::launch::async, [this] {
      // Must be an InstallZipEvent, since that is the only event the fixture listens to; the wait
      // below would not end for a ReplaceConfirmEvent.
      return desk.request_confirmation(InstallZipEvent{"Install Core", std::vector<InstallZipFile>{}, std::nullopt});
    });
    // get_future() also works only once for a promise, so a test that calls this helper again has
    // to replace `asked` first.
    asked.get_future().wait();
    answer();
    return result.get();
  }
  void page_sends(const char* event, const ojson& payload) {
    // The fake app needs somewhere to put its reply to the emit; the tests do not look at it.
    auto reply = std::make_shared<platform::testing::RecordingReply>();
    fake.app->handle_message("main", nlohmann::json{{"kind", "emit"}, {"event", event}, {"payload", payload}}, reply);
  }

  platform::testing::FakeApp fake;
  // Declared after the fake app whose context it is given, so it is built later and destroyed
  // earlier.
  ZipInstallPage desk{*fake.context};
  std::promise<void> asked;
  std::vector<platform::EventId> ids;
};

TEST_F(ConfirmationTest, TakesTheFirstAnswerAndLosesTheSecond) {
  auto answer = ask_and([&] {
    page_sends(kInstallConfirmation, allow({"a"}));
    page_sends(kInstallConfirmation, decline());
  });
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_TRUE(std::holds_alternative<InstallConfirmation>(*answer));
  EXPECT_TRUE(std::get<InstallConfirmation>(*answer).allow);
}

TEST_F(ConfirmationTest, ReturnsAnAnswerOfTheOtherKindUnchecked) {
  // The question was about an install, yet a replace answer is returned as it is. Checking the
  // kind is left to the caller.
  auto answer = ask_and([&] { page_sends(kInstallConfirmation, replace_answer(true)); });
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(std::holds_alternative<ReplaceConfirmation>(*answer));
}

TEST_F(ConfirmationTest, EndsWithChannelClosed) {
  // Both cases use the same page object, so "closed" has to come last: a closed page emits no
  // question, and ask_and would wait for it forever.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"unreadable answer", [&] { page_sends(kInstallConfirmation, ojson{{"type", "InstallConfirmation"}}); }},
      {"closed", [&] { desk.close(); }},
  };
  for (const auto& [name, end] : cases) {
    asked = {};
    auto answer = ask_and(end);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().text(), "channel closed") << name;
  }
  // Called on this thread without an answer prepared, because a closed page returns at once
  // instead of waiting.
  EXPECT_EQ(desk.request_confirmation(ReplaceConfirmEvent{{"A.B"}}).error().text(), "channel closed")
      << "a closed page asks nothing more";
}

TEST_F(ConfirmationTest, AGonePageCountsAsADeclinedAnswer) {
  // The open question ends with an ordinary answer whose allow is false, so the caller takes the
  // path of a declined install and not that of an error.
  auto answer = ask_and([&] { desk.decline_open_question(); });
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_TRUE(std::holds_alternative<InstallConfirmation>(*answer));
  EXPECT_FALSE(std::get<InstallConfirmation>(*answer).allow);
}

}  // namespace
}  // namespace tessary::install_zip::testing
