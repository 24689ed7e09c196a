/*
 * Sends plug-in commands for window state, web views, events and the process through invoke and
 * compares the reply text exactly. The effect is then read from the fake view, the state file in
 * the config folder, or the app object. A label and page URL may follow the arguments to name the
 * calling window. Several effects wait on the main loop, so tests call backend->drain() before
 * they look at scripts, destroyed flags or quitting; skipping it could make a check look too
 * early.
 */
#include <gtest/gtest.h>

#include "fakes/log_recorder.h"
#include "service_fixture.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessary::testing::read_file;
using tessary::testing::write_file;
using WindowServices = testing::ServiceFixture;

TEST_F(WindowServices, WindowStateIsSavedByLabelAndRestoredByFlags) {
  // The values are width, height, x, y, maximized, visible, decorated and fullscreen, in the order
  // of the JSON expected below.
  view().now = {900, 700, 40, 30, false, true, true, false};
  // 63 is binary 111111, so six flag bits are set at once, and every field of the geometry reaches
  // the file.
  EXPECT_EQ(invoke("plugin:window-state|save_window_state", {{"flags", 63}}), R"({"ok":null})");
  const fs::path file = config_dir() / ".window-state.json";
  EXPECT_EQ(json::parse(read_file(file)),
            json::parse(R"({"main":{"width":900,"height":700,"x":40,"y":30,"maximized":false,"visible":true,
                               "decorated":true,"fullscreen":false}})"));

  // Only the flagged parts are saved: a position-only save keeps the size on file.
  view().now = {500, 400, 1, 2, false, true, true, false};
  // Flag 2 alone writes the position. The live width is now 500, but the file must keep 900, while
  // x goes from 40 to 1. A save therefore has to merge into the stored entry instead of replacing
  // it.
  invoke("plugin:window-state|save_window_state", {{"flags", 2}});
  EXPECT_EQ(json::parse(read_file(file))["main"]["width"], 900);
  EXPECT_EQ(json::parse(read_file(file))["main"]["x"], 1);

  // Clearing the fake first means that what is seen after the restore came from the file: width
  // 900 from the first save and x 1 from the second.
  view().now = {};
  EXPECT_EQ(invoke("plugin:window-state|restore_state", {{"label", "main"}, {"flags", 63}}), R"({"ok":null})");
  EXPECT_EQ(view().now.width, 900);
  EXPECT_EQ(view().now.x, 1);
  EXPECT_EQ(view().applied_flags, 63u);
  EXPECT_EQ(invoke("plugin:window-state|filename"), R"({"ok":".window-state.json"})");
}

TEST_F(WindowServices, AWindowWithoutSavedStateOrAnUnreadableFileStaysAsItIs) {
  // Text that does not parse counts as having no saved state: the command still answers ok, and
  // nothing is applied to the window.
  write_file(config_dir() / ".window-state.json", "{not json");
  EXPECT_EQ(invoke("plugin:window-state|restore_state", {{"label", "main"}, {"flags", 63}}), R"({"ok":null})");
  // Runs anything still queued, so that the zero below does not merely mean that the work has not
  // happened yet.
  backend->drain();
  EXPECT_EQ(view().applied_flags, 0u);
  // Leaving out flags is an error that names the command and the key; there is no default set of
  // flags.
  EXPECT_EQ(invoke("plugin:window-state|restore_state", {{"label", "main"}}),
            testing::err("invalid args `flags` for command `restore_state`: command restore_state missing required "
                         "key flags"));
}

TEST_F(WindowServices, OneBadEntryCostsOnlyItsOwnWindowItsState) {
  struct Case {
    const char* entry;
    const char* reason;
  };
  // Each entry is valid JSON but no valid geometry, so the file as a whole still parses.
  // 4294967296 is 2^32, which does not fit 32 bits and must be refused rather than wrapped to 0.
  // The repeated width needs a check while parsing, because a plain parse into a JSON object keeps
  // just one of the two values and hides the repetition.
  const Case cases[] = {
      {R"("900x700")", R"(invalid type: string "900x700", expected struct WindowGeometry)"},
      {"null", "invalid type: null, expected struct WindowGeometry"},
      {R"({"width":"900"})", R"(invalid type: string "900", expected i32)"},
      {R"({"width":4294967296})", "invalid value: integer `4294967296`, expected i32"},
      {R"({"maximized":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"width":600,"width":700})", "duplicate field `width`"},
  };
  const fs::path file = config_dir() / ".window-state.json";
  // The second window has to exist, since both the restore by label and the later save work on
  // open windows.
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "/plugin/a-b", .title = "A"}).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // A recorder for each case, so that the line examined below belongs to this entry and not to
    // the one before.
    tessary::testing::LogRecorder log;
    write_file(file, std::string(R"({"main":{"width":900,"height":700,"x":40,"y":30},"plugin-a-b":)") + c.entry + "}");
    // The previous round left a geometry and flags 63 on the main view. Without this reset, a
    // restore that did nothing would still pass from the second case on.
    view().now = {};
    view().applied_flags = 0;
    view("plugin-a-b").applied_flags = 0;
    EXPECT_EQ(invoke("plugin:window-state|restore_state", {{"label", "main"}, {"flags", 63}}), R"({"ok":null})");
    // The window with the bad entry also gets an ok reply; the problem shows up in the log and in
    // its flags staying 0.
    EXPECT_EQ(invoke("plugin:window-state|restore_state", {{"label", "plugin-a-b"}, {"flags", 63}}), R"({"ok":null})");
    backend->drain();
    EXPECT_EQ(view().now.width, 900);
    EXPECT_EQ(view().applied_flags, 63u);
    EXPECT_EQ(view("plugin-a-b").applied_flags, 0u);
    const auto logged = log.matching("leaving out window `plugin-a-b`");
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find(c.reason), std::string::npos) << logged.front();

    // A save of the positions keeps the good entry's size and replaces the bad entry.
    view().now = {1, 1, 41, 31, false, true, true, false};
    // The broken entry has no usable position, so the 5 found in the file afterwards can have come
    // just from this live geometry.
    view("plugin-a-b").now = {600, 900, 5, 6, false, true, true, false};
    EXPECT_EQ(invoke("plugin:window-state|save_window_state", {{"flags", 2}}), R"({"ok":null})");
    const json saved = json::parse(read_file(file));
    EXPECT_EQ(saved["main"]["width"], 900);
    EXPECT_EQ(saved["main"]["x"], 41);
    EXPECT_EQ(saved["plugin-a-b"]["x"], 5);
  }
}

TEST_F(WindowServices, AClosingWindowKeepsItsStateButNotItsVisibility) {
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "/plugin/a-b", .title = "A"}).has_value());
  // The sixth value makes the window hidden at the moment it closes. Storing that false would let
  // a later restore bring the window back invisible, so the file must say true, while the height
  // of 900 is taken as it is.
  view("plugin-a-b").now = {600, 900, 5, 6, false, false, true, false};
  // Closing writes the state file by itself; no save command is sent here.
  app->handle_window_closed("plugin-a-b");
  const json saved = json::parse(read_file(config_dir() / ".window-state.json"))["plugin-a-b"];
  EXPECT_EQ(saved["height"], 900);
  EXPECT_EQ(saved["visible"], true);
}

TEST_F(WindowServices, PluginWindowsOpenOurOwnPagesOnly) {
  const json options{{"label", "plugin-owner-repo"}, {"url", "/plugin/owner-repo"}, {"title", "Repo"},
                     {"width", 600}, {"height", 900}, {"alwaysOnTop", true}};
  EXPECT_EQ(invoke("plugin:webview|create_webview_window", {{"options", options}}), R"({"ok":null})");
  EXPECT_NE(app->window("plugin-owner-repo"), nullptr);
  // The same options a second time are refused, because a label identifies one window.
  EXPECT_EQ(invoke("plugin:webview|create_webview_window", {{"options", options}}),
            testing::err("a window labelled `plugin-owner-repo` already exists"));
  // Only the front end's plug-in route: no other site, and no other path of ours (an outside
  // picture or passing bytes loaded as a page would get the window's bridge).
  for (const char* url : {"https://example.com/", "//example.com/x", "javascript:alert(1)",
                          "/__outside__/https%3A%2F%2Fexample.com%2Fa.html", "/__bytes__/token", "/index.html", "/",
                          "/plugin/", "/plugin/a/b", "/plugin/..", "/plugin/a?x", "/plugin/a#x", "/plugin/%2e%2e",
                          "plugin/a", "/plugin/a\\b"}) {
    // Just the label and the URL differ from the options accepted above. The label is new and well
    // formed, so the refusal has to come from the URL. The list covers other sites, a
    // scheme-relative address, script, extra path segments, queries, fragments, plain and
    // percent-encoded dots, and a backslash.
    json outside = options;
    outside["label"] = "plugin-x";
    outside["url"] = url;
    EXPECT_EQ(invoke("plugin:webview|create_webview_window", {{"options", outside}}),
              testing::err(std::string("only the application's own pages open in a window: ") + url));
  }
  EXPECT_EQ(app->window("plugin-x"), nullptr);

  // The plug-in window's own bridge may destroy itself.
  EXPECT_EQ(invoke("plugin:window|destroy", json::object(), "plugin-owner-repo", "tessary://localhost/plugin/owner-repo"),
            R"({"ok":null})");
  // The command was sent without a label, so it applies to the window that called it. Main staying
  // open shows that it does not fall back to the first window.
  backend->drain();
  EXPECT_TRUE(view("plugin-owner-repo").destroyed);
  EXPECT_FALSE(view("main").destroyed);
}

TEST_F(WindowServices, APluginWindowTakesAnyRepositoryNameButNothingThatBreaksItsLabel) {
  // Dots, underscores, a trailing dot and capitals may occur in the name and must pass through the
  // label and the URL unchanged.
  for (const char* id : {"some-owner-my.repo_2", "o-.dots.", "Owner-Repo"}) {
    const std::string label = std::string("plugin-") + id;
    const json options{{"label", label}, {"url", std::string("/plugin/") + id}};
    EXPECT_EQ(invoke("plugin:webview|create_webview_window", {{"options", options}}), R"({"ok":null})") << id;
    EXPECT_NE(app->window(label), nullptr) << id;
  }
  // Quotes, angle brackets, blanks and backslashes are refused, as is the empty label. The é shows
  // that alphanumeric means ASCII here. The URL is a valid one throughout, so the label alone
  // decides.
  for (const char* label : {"", "plugin-a b", "plugin-a\"b", "plugin-a'b", "plugin-<a>", "plugin-a\\b", "plugin-é"}) {
    const json options{{"label", label}, {"url", "/plugin/x"}};
    EXPECT_EQ(invoke("plugin:webview|create_webview_window", {{"options", options}}),
              testing::err(std::string("Window labels must include only alphanumeric characters, `-`, `.`, `/`, `:` "
                                       "and `_`: ") + label));
  }
  // Main plus the three windows from the first loop; the seven refused labels added none.
  EXPECT_EQ(app->window_labels().size(), 4u);
}

TEST_F(WindowServices, AClosedWindowAsksItsPageOnlyWhileThePageListens) {
  // The result tells whether the page was asked. Without a listener it is false, so the caller
  // need not wait for a page that would not answer.
  EXPECT_FALSE(app->handle_close_request("main"));
  const std::string id = invoke("plugin:event|listen", {{"event", kCloseRequestedEvent}});
  ASSERT_NE(id.find("\"ok\":"), std::string::npos);
  EXPECT_TRUE(app->handle_close_request("main"));
  backend->drain();
  ASSERT_FALSE(view().scripts.empty());
  // The optional call ?.( makes the script do nothing in a page that has not defined the dispatch
  // function.
  EXPECT_EQ(view().scripts.back(), R"(window.__tessaryDispatch?.("tessary://close-requested", {"label":"main"});)");

  // A page that loads anew has forgotten its listeners.
  app->handle_page_load("main");
  // False although unlisten was never called: the page load alone dropped the registration.
  // Otherwise a reloaded page could be asked and never reply.
  EXPECT_FALSE(app->handle_close_request("main"));
  const std::string again = invoke("plugin:event|listen", {{"event", kCloseRequestedEvent}});
  // unlisten needs the id that this listen call returned, so it is read from the reply and not
  // assumed.
  const auto event_id = json::parse(again)["ok"].get<uint64_t>();
  EXPECT_EQ(invoke("plugin:event|unlisten", {{"event", kCloseRequestedEvent}, {"eventId", event_id}}), R"({"ok":null})");
  EXPECT_FALSE(app->handle_close_request("main"));
}

TEST_F(WindowServices, APagesEmitReachesNativeListenersOnly) {
  ASSERT_TRUE(app->create_window({.label = "plugin-a-b", .url = "/plugin/a-b", .title = "A"}).has_value());
  std::vector<std::string> heard;
  // Joins the sender's label and the payload as JSON text. The string Kill keeps its quotes and
  // gives plugin-a-b"Kill", and the number 1 from the main window gives main1.
  app->listen("plugin-host-message", [&](const Event& event) { heard.push_back(event.source_window + event.payload.dump()); });
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "plugin-host-message"}, {"payload", "Kill"}}, "plugin-a-b"),
            R"({"ok":null})");
  EXPECT_EQ(invoke("plugin:event|emit_to", {{"target", "main"}, {"event", "plugin-host-message"}, {"payload", 1}}),
            R"({"ok":null})");
  EXPECT_EQ(heard, (std::vector<std::string>{R"(plugin-a-b"Kill")", "main1"}));
  backend->drain();
  // No script reached either page, even though emit_to named main as its target. Draining first
  // rules out one that is still queued.
  EXPECT_TRUE(view("main").scripts.empty());
  EXPECT_TRUE(view("plugin-a-b").scripts.empty());
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "bad name"}}), testing::err("invalid event name: bad name"));
}

TEST_F(WindowServices, ExitAndRestartEndTheRun) {
  EXPECT_EQ(invoke("plugin:process|exit", {{"code", 3}}), R"({"ok":null})");
  backend->drain();
  EXPECT_TRUE(backend->quit_called);
  EXPECT_FALSE(app->restart_requested());
  // run() hands back the code that was given to exit, here 3.
  EXPECT_EQ(app->run(), 3);
  EXPECT_EQ(invoke("plugin:process|restart"), R"({"ok":null})");
  // exit left this flag false above; restart is what sets it, so the two ways of ending stay
  // distinguishable.
  EXPECT_TRUE(app->restart_requested());
}

}  // namespace
}  // namespace tessary::platform
