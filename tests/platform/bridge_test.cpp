/*
 * Drives Application through the calls a platform backend would make, with fakes in place of
 * windows and replies. Page messages go in through send() and come back as a JSON envelope holding
 * either "ok" or "err". Events reach native listeners during the call itself, while the tests
 * drain the fake backend before they look at the scripts meant for pages. The later tests cover
 * how windows close, crash and get destroyed, and the state shared by type.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "fakes/fake_app.h"
#include "platform/application.h"

namespace tessary::platform {
namespace {

using testing::FakeBackend;
using testing::FakeView;
using testing::RecordingReply;

using nlohmann::json;

struct Bridge : ::testing::Test {
  Bridge() {
    auto owned = std::make_unique<FakeBackend>();
    // The raw pointer is taken before ownership moves into the application. It is valid only as
    // long as that application lives.
    backend = owned.get();
    AppConfig config{"Tessary", "7.2.1", "dev.tessary.test", {}, nullptr, false, {}};
    app = std::make_unique<Application>(config, std::move(owned));
    EXPECT_TRUE(app->create_window({.label = "main", .url = "index.html", .title = "Tessary"}).has_value());
  }

  // Sends a message as if from the window "main". The envelope is read as soon as handle_message()
  // returns, so only answers given during the call are seen.
  std::string send(const json& message) {
    auto reply = std::make_shared<RecordingReply>();
    app->handle_message("main", message, reply);
    return reply->envelope;
  }

  FakeBackend* backend;
  std::unique_ptr<Application> app;
};

TEST_F(Bridge, InvocationsReachTheHandlerWithTheirArguments) {
  Invocation seen;
  app->set_invoke_handler([&](Invocation& invocation) {
    // Copied, so that the fields can still be checked after the call has ended.
    seen = invocation;
    // ordered_json keeps "z" before "a". Plain json sorts its keys and would give {"a":2,"z":1},
    // so this shows that the envelope keeps the handler's order.
    invocation.reply->resolve(nlohmann::ordered_json{{"z", 1}, {"a", 2}});
    return true;
  });
  EXPECT_EQ(send({{"kind", "invoke"}, {"cmd", "list_files"}, {"args", {{"path", "Saves"}}}}),
            R"({"ok":{"z":1,"a":2}})");
  EXPECT_EQ(seen.command, "list_files");
  EXPECT_EQ(seen.args, (json{{"path", "Saves"}}));
  EXPECT_EQ(seen.window_label, "main");
  EXPECT_FALSE(seen.bytes_payload);
}

TEST_F(Bridge, UnknownCommandsAndBadMessagesAreRejected) {
  // Returning false means that the command is not the handler's; the application then answers with
  // "not found" and the name as it was sent.
  app->set_invoke_handler([](Invocation&) { return false; });
  EXPECT_EQ(send({{"kind", "invoke"}, {"cmd", "List_files"}, {"args", json::object()}}),
            R"({"err":"Command List_files not found"})");
  EXPECT_EQ(send({{"kind", "invoke"}}), R"({"err":"invalid bridge message"})");
  EXPECT_EQ(send(json(5)), R"({"err":"invalid bridge message"})");
}

TEST_F(Bridge, MalformedMessagesAreRejectedAndTheBridgeGoesOn) {
  app->set_invoke_handler([](Invocation& invocation) {
    invocation.reply->resolve("ran");
    return true;
  });
  // These range from values that are no object, through a missing, mistyped or unknown kind, to a
  // command or event name that is missing or no string. All have to give the same error, although
  // the handler would accept any command.
  const json malformed[] = {
      json(5),
      json("invoke"),
      json::array({"invoke", "cmd"}),
      json::object(),
      {{"kind", 5}},
      {{"kind", nullptr}, {"cmd", "list_files"}},
      {{"kind", {{"emit", true}}}},
      {{"kind", "call"}, {"cmd", "list_files"}},
      {{"kind", "invoke"}},
      {{"kind", "invoke"}, {"cmd", 5}},
      {{"kind", "invoke"}, {"cmd", json::array({"list_files"})}},
      {{"kind", "emit"}},
      {{"kind", "emit"}, {"event", 5}},
      {{"kind", "emit"}, {"event", nullptr}, {"payload", 1}},
  };
  for (const json& message : malformed) {
    EXPECT_EQ(send(message), R"({"err":"invalid bridge message"})") << message.dump();
  }
  // A valid call after the bad ones still works, and it needs no "args".
  EXPECT_EQ(send({{"kind", "invoke"}, {"cmd", "list_files"}}), R"({"ok":"ran"})");
}

TEST_F(Bridge, APageCannotSendTheApplicationsOwnEvents) {
  int heard = 0;
  for (const char* name : {kDragDropEvent, kWindowClosedEvent, kPageLoadEvent, "tessary://anything"}) {
    app->listen(name, [&](const Event&) { ++heard; });
    EXPECT_EQ(send({{"kind", "emit"}, {"event", name}, {"payload", {{"paths", {"/etc/passwd"}}, {"label", "main"}}}}),
              fmt::format(R"({{"err":"event {} may only be sent by the application"}})", name));
  }
  EXPECT_EQ(heard, 0);
  // Only the listener registered for kDragDropEvent in the loop above hears this, hence exactly
  // one.
  app->handle_drop("main", {"/tmp/core.zip"});
  EXPECT_EQ(heard, 1) << "the backend's own drop is still heard";
}

// An exception from one listener must not reach the page either: the reply is still ok.
TEST_F(Bridge, AThrowingListenerDoesNotStopTheOthers) {
  int heard = 0;
  app->listen("install-core", [](const Event&) { throw std::runtime_error("broken listener"); });
  app->listen("install-core", [&](const Event&) { ++heard; });
  EXPECT_EQ(send({{"kind", "emit"}, {"event", "install-core"}, {"payload", nullptr}}), R"({"ok":null})");
  EXPECT_EQ(heard, 1);
}

TEST_F(Bridge, BytesPayloadIsMarked) {
  bool bytes = false;
  app->set_invoke_handler([&](Invocation& invocation) {
    bytes = invocation.bytes_payload;
    invocation.reply->resolve(nullptr);
    return true;
  });
  // The payload comes under "bytes" instead of "args", and that is what sets the mark.
  send({{"kind", "invoke"}, {"cmd", "save_file"}, {"bytes", {1, 2, 3}}});
  EXPECT_TRUE(bytes);
}

TEST_F(Bridge, FrameworkServicesAnswerThemselves) {
  // The handler turns down every command, so the answer can only come from the registered service
  // command.
  app->set_invoke_handler([](Invocation&) { return false; });
  app->register_service_command("plugin:app|version",
                                [](Invocation& invocation) { invocation.reply->resolve("7.2.1"); });
  EXPECT_EQ(send({{"kind", "invoke"}, {"cmd", "plugin:app|version"}, {"args", json::object()}}), R"({"ok":"7.2.1"})");
}

// Whatever comes after the first resolve or reject is ignored. This checks the recording fake
// directly, without the application.
TEST_F(Bridge, ARepliesSettlesOnce) {
  RecordingReply reply;
  reply.resolve(1);
  reply.reject("late");
  EXPECT_EQ(reply.envelope, R"({"ok":1})");
}

TEST_F(Bridge, PageEventsReachNativeListenersWithTheirWindow) {
  std::vector<std::string> seen;
  app->listen("replace-confirm-response", [&](const Event& event) {
    // The listener gets the label of the sending window along with the payload.
    seen.push_back(event.source_window + " " + event.payload.dump());
  });
  EXPECT_EQ(send({{"kind", "emit"}, {"event", "replace-confirm-response"}, {"payload", {{"ok", true}}}}),
            R"({"ok":null})");
  EXPECT_EQ(seen, std::vector<std::string>{R"(main {"ok":true})"});
  EXPECT_EQ(send({{"kind", "emit"}, {"event", "bad name!"}}), R"({"err":"invalid event name: bad name!"})");
}

TEST_F(Bridge, EmitReachesEveryWindowAndNativeListeners) {
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "plugin/a-b", .title = "Tessary"}).has_value());
  int native = 0;
  app->listen("pocket-connection", [&](const Event&) { ++native; });
  ASSERT_TRUE(app->emit("pocket-connection", {{"connected", false}}).has_value());
  // Checked before drain(), so native listeners must have run inside emit().
  EXPECT_EQ(native, 1);
  backend->drain();
  // One script per window, recorded as label, colon and script. Comparing the whole list fixes the
  // order too.
  EXPECT_EQ(backend->scripts,
            (std::vector<std::string>{
                R"(main:window.__tessaryDispatch?.("pocket-connection", {"connected":false});)",
                R"(plugin-a-b:window.__tessaryDispatch?.("pocket-connection", {"connected":false});)"}));
  EXPECT_FALSE(app->emit("bad name", nullptr).has_value());
}

// The paths of a drop stay on the native side; no page gets a script with them.
TEST_F(Bridge, DropsGoToNativeListenersOnly) {
  std::vector<std::string> paths;
  app->listen(kDragDropEvent, [&](const Event& event) { paths = event.payload["paths"].get<std::vector<std::string>>(); });
  app->handle_drop("main", {"/tmp/core.zip"});
  EXPECT_EQ(paths, std::vector<std::string>{"/tmp/core.zip"});
  backend->drain();
  EXPECT_TRUE(backend->scripts.empty());
}

// The backend is told to quit only when the last window has gone. A closed window can no longer be
// looked up by its label.
TEST_F(Bridge, ClosingTheLastWindowEndsTheLoop) {
  ASSERT_TRUE(app->create_window({.label = "second", .url = "index.html", .title = "x"}).has_value());
  app->handle_window_closed("main");
  EXPECT_FALSE(backend->quit_called);
  app->handle_window_closed("second");
  EXPECT_TRUE(backend->quit_called);
  EXPECT_EQ(app->window("main"), nullptr);
}

// A window still open when the application ends says it closed while it is
// being destroyed; the application must not delete it a second time.
TEST_F(Bridge, AWindowOpenAtTheEndIsDeletedOnce) {
  int gone = 0;
  auto* view = dynamic_cast<FakeView*>(app->window("main"));
  ASSERT_NE(view, nullptr);
  // reset() clears the unique_ptr before it deletes the object, so the callback below would find
  // app null; it needs this pointer.
  Application* ending = app.get();
  view->on_gone = [&] {
    ++gone;
    ending->handle_window_closed("main");
  };
  app.reset();
  // A second deletion of the view would run the callback again and make this 2.
  EXPECT_EQ(gone, 1);
}

TEST_F(Bridge, AClosedWindowIsHeardByTheOtherPages) {
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "plugin/a-b", .title = "x"}).has_value());
  std::vector<std::string> native;
  app->listen(kWindowClosedEvent, [&](const Event& event) { native.push_back(event.payload.dump()); });
  app->handle_window_closed("plugin-a-b");
  backend->drain();
  EXPECT_EQ(native, std::vector<std::string>{R"({"label":"plugin-a-b"})"});
  // Only "main" gets a script; the window that closed is no longer among the receivers.
  EXPECT_EQ(backend->scripts,
            std::vector<std::string>{R"(main:window.__tessaryDispatch?.("tessary://window-closed", {"label":"plugin-a-b"});)"});
}

TEST_F(Bridge, AWindowOpenedAtRunTimeGoesWhenItsPageCrashes) {
  // Here the configuration lists "main", which the fixture's own leaves out. The fixture's backend
  // pointer dies with the application replaced here, so the test fetches the new one.
  app = std::make_unique<Application>(
      AppConfig{"Tessary", "7.2.1", "dev.tessary.test", {{.label = "main", .url = "index.html", .title = "Tessary"}}, nullptr,
                false, {}},
      std::make_unique<FakeBackend>());
  auto* fake = dynamic_cast<FakeBackend*>(&app->backend());
  ASSERT_TRUE(app->create_window({.label = "main", .url = "index.html", .title = "Tessary"}).has_value());
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "plugin/a-b", .title = "x"}).has_value());
  // The configured window is kept after a crash, the one opened at run time is destroyed, and an
  // unknown label is ignored.
  app->handle_page_crashed("main");
  app->handle_page_crashed("plugin-a-b");
  app->handle_page_crashed("gone");
  EXPECT_EQ(fake->destroyed, std::vector<std::string>{"plugin-a-b"});
}

// Values are keyed by their type: a second int is refused and leaves the first in place, and a
// type never stored gives null.
TEST_F(Bridge, SharedStateKeepsTheFirstValueOfAType) {
  EXPECT_TRUE(app->manage(std::make_shared<int>(1)));
  EXPECT_FALSE(app->manage(std::make_shared<int>(2)));
  EXPECT_EQ(*app->state<int>(), 1);
  EXPECT_EQ(app->state<double>(), nullptr);
}

}  // namespace
}  // namespace tessary::platform
