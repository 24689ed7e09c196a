/*
 * Runs the command that opens a sync session the way the page does: an invoke message enters the
 * fake app, the dispatcher runs the command, and the reply comes back as JSON text. Sessions
 * handed over by the command join the fixture's list, so the base class can end them. The
 * application log is captured apart from the session's events, which lets a test search it for the
 * password.
 */
#include "commands/mister_sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/dispatcher.h"
#include "features/save_sync_session/session_fixture.h"
#include "support/log.h"

namespace tessary::save_sync_session {
namespace {

using platform::testing::WaitingReply;
using testing::ScriptedFtpServer;

class BeginCommandTest : public SessionTest {
 protected:
  // Binding comes before the invoke handler is set, so a message finds the command in place. The
  // session callback takes the same mutex as the event listeners.
  BeginCommandTest() : dispatcher(CommandContext{fake.context.get(), std::make_shared<TessaryState>(), nullptr, {}}) {
    dispatcher.bind("begin_mister_sync_session",
                    begin_mister_sync_session_command({}, [this](std::shared_ptr<SyncSession> session) {
                      std::lock_guard lock(mutex);
                      sessions.push_back(std::move(session));
                    }));
    fake.app->set_invoke_handler([this](platform::Invocation& invocation) { return dispatcher.dispatch(invocation); });
    log::set_page_sink([this](const std::string& line, int) {
      std::lock_guard lock(log_mutex);
      application_log.push_back(line);
    });
  }
  // The sink writes into application_log, which is gone by the time the base destructor ends the
  // sessions, so it has to be removed here first.
  ~BeginCommandTest() override { log::set_page_sink({}); }

  // Blocks until the command has replied. The text is {"ok":...} on success and {"err":...} when
  // the arguments are refused.
  std::string invoke(const nlohmann::json& args) {
    auto reply = std::make_shared<WaitingReply>();
    fake.app->handle_message("main", {{"kind", "invoke"}, {"cmd", "begin_mister_sync_session"}, {"args", args}}, reply);
    return reply->wait();
  }

  Dispatcher dispatcher;
  std::mutex log_mutex;
  Lines application_log;
};

TEST_F(BeginCommandTest, AnswersWhetherTheMisterWasConnected) {
  ScriptedFtpServer server;
  // The handler gets the argument of PASS, so one server can refuse the first login and accept the
  // second.
  server.on("PASS", [](ScriptedFtpServer&, const std::string& password) {
    return ScriptedFtpServer::Answer{password == "right" ? "230 Logged in" : "530 Login incorrect."};
  });
  EXPECT_EQ(invoke({{"host", "127.0.0.1"}, {"user", "root"}, {"password", "wrong horse"}}), R"({"ok":false})");
  // Both events of the failed attempt must be recorded before the next one starts, or the order
  // compared below would not be fixed.
  wait_for(2);
  EXPECT_EQ(invoke({{"host", "127.0.0.1"}, {"user", "root"}, {"password", "right"}}), R"({"ok":true})");
  const auto events = end_all();
  EXPECT_EQ(events, (std::vector<SentEvent>{log_line("Connecting to 127.0.0.1:21..."),
                                            log_line("Error: Invalid response: [530] Login incorrect."),
                                            log_line("Connecting to 127.0.0.1:21..."), log_line("Connected!")}));

  std::lock_guard lock(log_mutex);
  // One line for each invoke, whether or not the login worked. Comparing only the end leaves out
  // whatever the log puts in front.
  EXPECT_EQ(std::ranges::count_if(application_log,
                                  [](const std::string& line) {
                                    return line.ends_with("[tessary][DEBUG] Command: begin_mister_sync_session");
                                  }),
            2);
  // The password goes into PASS only.
  for (const auto& line : application_log) {
    EXPECT_EQ(line.find("horse"), std::string::npos) << line;
    EXPECT_EQ(line.find("right"), std::string::npos) << line;
  }
}

TEST_F(BeginCommandTest, RefusesArgumentsThatDoNotFit) {
  struct Case {
    nlohmann::json args;
    std::string reply;
  };
  const std::string prefix = R"({"err":"invalid args `)";
  // One case lacks a key, the other has a number where a string belongs. Each message names the
  // offending key right after the prefix, then the command.
  const std::vector<Case> cases = {
      {{{"host", "127.0.0.1"}, {"user", "root"}},
       prefix + R"(password` for command `begin_mister_sync_session`: command begin_mister_sync_session missing )"
                R"(required key password"})"},
      {{{"host", 21}, {"user", "root"}, {"password", "x"}},
       prefix + R"(host` for command `begin_mister_sync_session`: invalid type: integer `21`, expected a string"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.args), c.reply);
  std::lock_guard lock(mutex);
  // Refused arguments stop the command before any session exists, so not even a "Connecting" line
  // is sent.
  EXPECT_TRUE(sessions.empty());
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace tessary::save_sync_session
