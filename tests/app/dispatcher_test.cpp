/*
 * Sends invoke messages through a fake app into a Dispatcher and compares the JSON text that comes
 * back. A message passes from handle_message to the invoke handler and on to the dispatcher, which
 * checks the command name and arguments before a bound body runs; the result returns under "ok" or
 * "err". The fixture's echo bodies note their names in ran, which tells a refused call from one
 * that reached its body.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>

#include "fakes/address_space.h"
#include "fakes/fake_app.h"

namespace tessary {
namespace {

using nlohmann::json;
using platform::testing::FakeApp;
using platform::testing::WaitingReply;

struct DispatcherTest : ::testing::Test {
  // The context takes a pointer from fake, so fake must be declared before dispatcher: members are
  // built in declaration order.
  DispatcherTest() : dispatcher(CommandContext{fake.context.get(), std::make_shared<TessaryState>(), nullptr, {}}) {
    fake.app->set_invoke_handler([this](platform::Invocation& invocation) { return dispatcher.dispatch(invocation); });
    // The body keeps the bare name pointer, which stays valid because the names in the loop below
    // are string literals.
    auto echo = [this](const char* name) {
      return [this, name](const CommandContext&, const CommandArgs&) -> CommandReply {
        ran.push_back(name);
        return nlohmann::ordered_json("ran " + std::string(name));
      };
    };
    for (const char* name : {"file_exists", "stop_job", "walkdir_list_files", "copy_files", "backup_saves",
                             "save_multiple_files", "save_file"}) {
      dispatcher.bind(name, echo(name));
    }
  }

  // Sends one command and blocks until its reply is settled. With bytes set, args is ignored and
  // [1,2] goes out under the "bytes" key instead of "args".
  std::string invoke(const std::string& name, const json& args, bool bytes = false) {
    auto reply = std::make_shared<WaitingReply>();
    json message = {{"kind", "invoke"}, {"cmd", name}};
    message[bytes ? "bytes" : "args"] = bytes ? json::array({1, 2}) : args;
    fake.app->handle_message("main", message, reply);
    return reply->wait();
  }

  FakeApp fake;
  Dispatcher dispatcher;
  std::vector<std::string> ran;
};

using DispatcherDeathTest = DispatcherTest;

TEST_F(DispatcherDeathTest, ACommandThatGetsNoThreadIsAnsweredWithAnError) {
  // The threadsafe style runs the test again in a fresh process, so the shortage of threads stays
  // in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the verdict: 2 when the shortage could not be set up, 1 when the reply
  // differs or a body ran, 0 when the text matches and ran is empty.
  EXPECT_EXIT(
      {
        if (!tessary::testing::leave_no_room_for_a_thread()) std::_Exit(2);
        const std::string reply = invoke("file_exists", {{"path", "/x"}});
        const char* expected =
            R"x({"err":"unable to start a thread for the task: Resource temporarily unavailable (os error 11)"})x";
        std::_Exit(reply == expected && ran.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DispatcherTest, RejectsBadInvocationsWithTheFrameworkTexts) {
  struct Case {
    std::string name;
    json args;
    bool bytes;
    std::string reply;
  };
  // Names must match exactly, including case. A bad list element is reported by its own value: 256
  // is refused because u8 ends at 255. A binary in place of the arguments gives the same text as
  // the "bytes" key, even when it is empty.
  const std::vector<Case> cases = {
      {"File_exists", json::object(), false, R"({"err":"Command File_exists not found"})"},
      {"file_existss", json::object(), false, R"({"err":"Command file_existss not found"})"},
      {"get_news_feed", json::object(), false, R"({"err":"Command get_news_feed not found"})"},
      {"stop_job", json::object(), false,
       R"({"err":"invalid args `jobId` for command `stop_job`: command stop_job missing required key jobId"})"},
      {"file_exists", {{"path", 5}}, false,
       R"({"err":"invalid args `path` for command `file_exists`: invalid type: integer `5`, expected a string"})"},
      {"walkdir_list_files", {{"path", "Saves"}, {"extensions", {".sav", 3}}}, false,
       R"({"err":"invalid args `extensions` for command `walkdir_list_files`: invalid type: integer `3`, expected a string"})"},
      {"walkdir_list_files", {{"path", "Saves"}, {"extensions", json::array()}, {"offPocket", "yes"}}, false,
       R"({"err":"invalid args `offPocket` for command `walkdir_list_files`: invalid type: string \"yes\", expected a boolean"})"},
      {"copy_files", {{"copies", {{"a"}}}}, false,
       R"({"err":"invalid args `copies` for command `copy_files`: invalid length 1, expected a tuple of size 2"})"},
      {"backup_saves", {{"savePaths", json::array()}, {"zipPath", "/b"}, {"maxCount", -1}}, false,
       R"({"err":"invalid args `maxCount` for command `backup_saves`: invalid value: integer `-1`, expected usize"})"},
      {"save_file", {{"path", "/x"}, {"buffer", {1, 256}}}, false,
       R"({"err":"invalid args `buffer` for command `save_file`: invalid value: integer `256`, expected u8"})"},
      {"file_exists", json::object(), true,
       R"({"err":"command file_exists expected a value for key path but the IPC call used a bytes payload"})"},
      // A Uint8Array in place of the arguments, as the binary bridge hands it over.
      {"file_exists", json::binary({1, 2}), false,
       R"({"err":"command file_exists expected a value for key path but the IPC call used a bytes payload"})"},
      {"save_file", json::binary({}), false,
       R"({"err":"command save_file expected a value for key path but the IPC call used a bytes payload"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    EXPECT_EQ(invoke(c.name, c.args, c.bytes), c.reply);
  }
  // ran gathers over the whole loop, so this one check covers each case above.
  EXPECT_TRUE(ran.empty()) << "no body runs when its arguments fail";
}

// An optional argument may be left out or be null, and a key the command does not know is ignored.
TEST_F(DispatcherTest, OptionalArgumentsAndExtraKeysAreAccepted) {
  EXPECT_EQ(invoke("walkdir_list_files", {{"path", "Saves"}, {"extensions", json::array()}}),
            R"({"ok":"ran walkdir_list_files"})");
  EXPECT_EQ(invoke("walkdir_list_files", {{"path", "Saves"}, {"extensions", json::array()}, {"offPocket", nullptr}}),
            R"({"ok":"ran walkdir_list_files"})");
  EXPECT_EQ(invoke("file_exists", {{"path", "x"}, {"unused", 1}}), R"({"ok":"ran file_exists"})");
}

TEST_F(DispatcherTest, BytesArriveAsBinaryOrAsNumbersAndBinaryRepliesReadAsNumbers) {
  std::vector<std::vector<uint8_t>> seen;
  dispatcher.bind("save_multiple_files", [&](const CommandContext&, const CommandArgs& args) -> CommandReply {
    seen = args.byte_lists("data");
    return nlohmann::ordered_json::binary({7, 255});
  });
  // One list comes as binary and the other as plain numbers; they decode to {1, 2} and {3}.
  EXPECT_EQ(invoke("save_multiple_files", {{"paths", {"a", "b"}}, {"data", {json::binary({1, 2}), {3}}}}),
            R"({"ok":[7,255]})");
  EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{{1, 2}, {3}}));
  // An empty binary is a valid value for one argument, unlike a binary that replaces the whole
  // argument object.
  EXPECT_EQ(invoke("save_file", {{"path", "/x"}, {"buffer", json::binary({})}}), R"({"ok":"ran save_file"})");
  EXPECT_EQ(invoke("save_multiple_files", {{"paths", {"a"}}, {"data", {json::binary({1}), "x"}}}),
            R"({"err":"invalid args `data` for command `save_multiple_files`: invalid type: string \"x\", expected a sequence"})");
}

TEST_F(DispatcherTest, BodyErrorsCrossAsTheirText) {
  dispatcher.bind("list_files", [](const CommandContext&, const CommandArgs&) -> CommandReply {
    return std::unexpected(CommandError::json_file("/card/core.json", "expected value at line 1 column 1"));
  });
  EXPECT_EQ(invoke("list_files", {{"path", ""}}),
            R"({"err":"Failed to parse JSON file /card/core.json: expected value at line 1 column 1"})");
}

TEST_F(DispatcherTest, AFastCommandAnswersBeforeSlowOnes) {
  // Both slow bodies block here until count_down(). If commands shared one or two threads, the
  // file_exists call below would not be answered and the test would hang rather than fail.
  std::latch release(1);
  dispatcher.bind("list_folders", [&](const CommandContext&, const CommandArgs&) -> CommandReply {
    release.wait();
    return nlohmann::ordered_json("slow");
  });
  auto slow1 = std::make_shared<WaitingReply>();
  auto slow2 = std::make_shared<WaitingReply>();
  json slow = {{"kind", "invoke"}, {"cmd", "list_folders"}, {"args", {{"path", ""}}}};
  fake.app->handle_message("main", slow, slow1);
  fake.app->handle_message("main", slow, slow2);
  EXPECT_EQ(invoke("file_exists", {{"path", "x"}}), R"({"ok":"ran file_exists"})");
  EXPECT_FALSE(slow1->settled());
  EXPECT_FALSE(slow2->settled());
  release.count_down();
  // The bodies hold the latch by reference; waiting for both replies keeps it alive until they are
  // past it.
  EXPECT_EQ(slow1->wait(), R"({"ok":"slow"})");
  EXPECT_EQ(slow2->wait(), R"({"ok":"slow"})");
}

TEST(CommandTable, HoldsTheFortyNineCommandsOnce) {
  std::set<std::string> names;
  for (const auto& spec : command_specs()) names.insert(spec.name);
  // A name listed twice would still count here but shrink the set to 48. Adding a command means
  // raising both numbers.
  EXPECT_EQ(command_specs().size(), 49u);
  EXPECT_EQ(names.size(), 49u);
}

}  // namespace
}  // namespace tessary
