/*
 * Checks who may run a command, first on the decision alone and then through a running
 * application. A table feeds refuse_invocation a command, a window label, a page address and
 * whether the command is built, and compares the refusal text or its absence. The grant table is
 * then counted. The last two tests send messages through the service fixture and look at what the
 * fake backend or the command handler recorded, so a refusal has to stop the work itself and not
 * only change the answer.
 */
#include <gtest/gtest.h>

#include "platform/permissions.h"
#include "service_fixture.h"

namespace tessary::platform {
namespace {

// One call of refuse_invocation with its expected outcome; `implemented` is handed over as the
// fourth argument, so the table needs no registered services.
struct AccessCase {
  const char* command;
  const char* window;
  const char* page;
  bool implemented;
  const char* refusal;  // nullptr: runs
};

TEST(AccessCheck, GrantsByCommandWindowAndPage) {
  const char* own = "tessary://localhost/index.html";
  const AccessCase cases[] = {
      // Own commands run for every window showing one of our pages, and for no other document.
      {"list_files", "main", own, true, nullptr},
      {"list_files", "other", own, true, nullptr},
      {"save_file", "main", "https://example.com/", true, "Command save_file not allowed by ACL"},
      {"save_file", "main", "about:blank", true, "Command save_file not allowed by ACL"},
      {"save_file", "main", "tessary://localhost/__outside__/https%3A%2F%2Fexample.com%2Fa.html", true,
       "Command save_file not allowed by ACL"},
      {"save_file", "plugin-x", "tessary://localhost/__bytes__/token", true, "Command save_file not allowed by ACL"},
      // Granted service commands: "main" and "plugin-*" on our own pages.
      {"plugin:fs|exists", "main", own, true, nullptr},
      {"plugin:fs|exists", "plugin-owner-repo", "tessary://localhost/plugin/owner-repo", true, nullptr},
      {"plugin:fs|exists", "other", own, true, "Command plugin:fs|exists not allowed by ACL"},
      {"plugin:fs|exists", "mainx", own, true, "Command plugin:fs|exists not allowed by ACL"},
      // A page that navigated away gets no service at all.
      {"plugin:fs|exists", "main", "https://example.com/", true, "Command plugin:fs|exists not allowed by ACL"},
      {"plugin:fs|exists", "main", "about:blank", true, "Command plugin:fs|exists not allowed by ACL"},
      {"plugin:fs|exists", "main", "tessary://localhost.evil.com/", true, "Command plugin:fs|exists not allowed by ACL"},
      {"plugin:fs|exists", "main", "tessary://localhost@evil.com/", true, "Command plugin:fs|exists not allowed by ACL"},
      // The routes of our scheme that carry outside pictures and passing bytes are no pages.
      {"plugin:app|version", "main", "tessary://localhost/__outside__/https%3A%2F%2Fexample.com%2Fa.html", true,
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "plugin-x", "tessary://localhost/__bytes__/token", true,
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "main", "tessary://localhost/plugin/x?y#z", true, nullptr},
      {"plugin:app|version", "main", "tessary://localhost", true, nullptr},
      // Window commands that move or resize are not granted.
      {"plugin:window|set_size", "main", own, false, "Command plugin:window|set_size not allowed by ACL"},
      {"plugin:window|destroy", "main", own, true, nullptr},
      // Granted but not built; and services nobody knows.
      {"plugin:tray|new", "main", own, false, "Command plugin:tray|new not found"},
      {"plugin:nothing|here", "main", own, false, "Command plugin:nothing|here not found"},
      {"plugin:fs", "main", own, false, "Command plugin:fs not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.window + " at " + c.page);
    // The grant is judged before the question whether the command is built: plugin:window|set_size
    // is neither granted nor built and is answered "not allowed by ACL", while plugin:tray|new is
    // granted but not built and is answered "not found".
    auto refusal = refuse_invocation(c.command, c.window, c.page, c.implemented);
    if (c.refusal) {
      // ASSERT leaves the test here, because the next line dereferences the optional.
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(*refusal, c.refusal);
    } else {
      // The streamed *refusal is evaluated only when the expectation fails, which is when the
      // optional holds a text.
      EXPECT_FALSE(refusal.has_value()) << *refusal;
    }
  }
}

TEST(AccessCheck, TheGrantTableHoldsEveryFrameworkCommand) {
  size_t commands = 0;
  for (const auto& grant : service_grants()) {
    // Commands of these three services stay out of the sum, so they can change without touching
    // the number below. A command granted to another service changes it.
    if (grant.service != "credentials" && grant.service != "hosts" && grant.service != "graphics") {
      commands += grant.commands.size();
    }
  }
  EXPECT_EQ(commands, 143u);
}

using Refusals = testing::ServiceFixture;

TEST_F(Refusals, NothingRunsForARefusedWindow) {
  // The window has to exist, so that the refusal below comes from its label and not from a missing
  // window.
  ASSERT_TRUE(app->create_window({.label = "helper", .url = "index.html", .title = "x"}).has_value());
  backend->next_button = "Yes";
  EXPECT_EQ(invoke("plugin:dialog|message", {{"message", "go?"}}, "helper"),
            R"({"err":"Command plugin:dialog|message not allowed by ACL"})");
  // The backend records each message box it is asked to show; an empty list means that the refusal
  // came before the dialog.
  EXPECT_TRUE(backend->message_dialogs.empty());
  EXPECT_EQ(invoke("plugin:dialog|message", {{"message", "go?"}}, "main", "https://example.com/"),
            R"({"err":"Command plugin:dialog|message not allowed by ACL"})");
  EXPECT_TRUE(backend->message_dialogs.empty());
  // The refusals leave nothing behind: the same window on its own page is served again.
  EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"7.2.1"})");
}

TEST_F(Refusals, AnOwnCommandFromADocumentThatIsNotOursNeverReachesTheDispatcher) {
  std::vector<std::string> dispatched;
  // Stands in for the application's own commands: it notes each command that gets through and
  // answers true.
  app->set_invoke_handler([&](Invocation& invocation) {
    dispatched.push_back(invocation.command);
    invocation.reply->resolve(true);
    return true;
  });
  const nlohmann::json args{{"path", "/tmp/x"}, {"buffer", {1}}};
  for (const char* page : {"https://example.com/", "about:blank", "tessary://localhost/__bytes__/t"}) {
    EXPECT_EQ(invoke("save_file", args, "main", page), R"({"err":"Command save_file not allowed by ACL"})") << page;
  }
  EXPECT_TRUE(dispatched.empty());
  // The counterpart to the refusals: with the same arguments and our own page the handler does
  // run, so the empty list above was not due to a handler that is never called.
  EXPECT_EQ(invoke("save_file", args), R"({"ok":true})");
  EXPECT_EQ(dispatched, std::vector<std::string>{"save_file"});
}

}  // namespace
}  // namespace tessary::platform
