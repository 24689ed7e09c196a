/*
 * Drives the plug-in commands end to end: each test installs a fixture module in a temporary data
 * folder, calls a bound command body as a window would, and reads back the events that the fake
 * backend recorded as scripts. run_plugin answers only when its run has ended, so a test that must
 * act midway starts it on another thread, waits for an event that shows how far the plug-in got,
 * and then answers, kills, uninstalls or closes the window. The runs' bookkeeping is the
 * plugin_table in the shared state, which several tests expect to be empty once a run is over.
 */
#include "commands/plugins.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/plugin_fixture.h"
#include "support/digest.h"

namespace tessary::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using plugins::testing::kHangGuard;
using tessary::testing::read_file;
using tessary::testing::write_file;

// The default window of call(), run() and answer(), so a test names a window only when it means a
// different one.
constexpr const char* kWindow = "plugin-owner-repo";

struct SentEvent {
  std::string window;
  std::string name;
  json payload;
};

// The member order matters here: XDG_DATA_HOME is set before the fake application is built and
// stays set until after it is destroyed, and data_dir and card are derived from members declared
// above them.
class PluginCommandsTest : public ::testing::Test {
 protected:
  PluginCommandsTest()
      : folder("plugin-commands"),
        data_home(folder.path() / "data"),
        xdg("XDG_DATA_HOME", data_home.string()),
        data_dir(data_home / "dev.tessary.test"),
        card(folder.path() / "card") {
    // A run needs an open card folder; with an empty pocket_path, run_plugin answers "No card
    // folder is open".
    fs::create_directories(card / "Assets");
    *state->pocket_path.write() = card;
    (void)fake.app->create_window({.label = kWindow, .url = "index.html", .title = "Plug-in"});
    auto env = std::make_shared<PluginEnvironment>();
    env->launcher = std::make_shared<HostLauncher>(testing::host_executable());
    // Records the address instead of opening it. The lock is there because a run may be on a
    // thread started by run().
    env->open_url = [this](const std::string& url) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      opened.push_back(url);
      return {};
    };
    fake.app->manage(env);
    bind_plugin_commands(table);
  }

  // Installs a fixture module as the plug-in `id`, as an install leaves it.
  fs::path install(const std::string& id, const std::string& fixture) {
    // Installing again under the same id overwrites module and digest together, which lets one
    // test go through several fixtures.
    const fs::path plugin = data_dir / id;
    const std::string module = testing::fixture_module(fixture);
    write_file(plugin / "plugin.wasm", module);
    write_file(plugin / "plugin.json", R"({"name":"Fixture","allowed_hosts":[]})");
    // The digest has to be that of the module just written, since a run whose module does not
    // match it is refused.
    write_file(plugin / "metadata.json", json{{"version", "v1"}, {"github_url", "owner/repo"},
                                              {"sha256", digest::sha256_hex(module)}}.dump());
    fs::create_directories(plugin / "host");
    return plugin;
  }

  // Runs the command on the calling thread. The context is new for each call but the state is
  // shared, which is how a kill finds a run started by another call. A name that was not bound
  // makes at() throw.
  CommandReply call(const std::string& name, const json& args, const std::string& window = kWindow) {
    CommandContext ctx{fake.context.get(), state, nullptr, window};
    return table.at(name)(ctx, CommandArgs(args));
  }

  // The id and window are captured by value because the thread outlives this call. A future from
  // std::async blocks in its destructor until the task is done, so a test has to bring its run to
  // an end before it returns.
  std::future<CommandReply> run(const std::string& id, const std::string& window = kWindow) {
    return std::async(std::launch::async, [this, id, window] { return call("run_plugin", {{"pluginId", id}}, window); });
  }

  // What the page sends: an event from one window, through the bridge.
  void answer(const json& payload, const std::string& window = kWindow) {
    auto reply = std::make_shared<platform::testing::RecordingReply>();
    fake.app->handle_message(window, {{"kind", "emit"}, {"event", "plugin-host-message"}, {"payload", payload}}, reply);
  }

  // Every event sent to a window so far, in order.
  std::vector<SentEvent> events() {
    fake.backend->drain();
    // Splits a script such as
    // plugin-owner-repo:window.__tessaryDispatch?.("plugin-plugin-message", "Exit"); into window,
    // name and payload. The payload uses [\s\S] because a dot does not match line breaks. Scripts
    // of another shape are skipped.
    static const std::regex kScript(R"(^([^:]+):window\.__tessaryDispatch\?\.\(("[^"]*"), ([\s\S]*)\);$)");
    std::vector<SentEvent> out;
    for (const auto& script : fake.backend->scripts) {
      std::smatch match;
      if (std::regex_match(script, match, kScript)) {
        out.push_back({match[1], json::parse(match[2].str()).get<std::string>(), json::parse(match[3].str())});
      }
    }
    return out;
  }

  // Waits until `count` events named `name` have been sent.
  std::vector<SentEvent> wait_for(const std::string& name, size_t count = 1) {
    // Polls the whole history every 10 ms, so count is the total since the test began, not the
    // number of new events. Running out of time is a non-fatal failure: the test goes on with
    // whatever was found.
    std::vector<SentEvent> found;
    for (auto waited = 0ms; waited < kHangGuard; waited += 10ms) {
      // Each pass reads every event again, so keeping the earlier finds would count them twice.
      found.clear();
      for (auto& event : events()) {
        if (event.name == name) found.push_back(event);
      }
      if (found.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(found.size(), count) << "waiting for " << name;
    return found;
  }

  std::vector<std::string> printed() {
    std::vector<std::string> texts;
    for (const auto& event : events()) {
      if (event.name == "plugin-log") texts.push_back(event.payload.get<std::string>());
    }
    return texts;
  }

  // A reply that succeeded comes back as "answered ...", so a comparison with an expected error
  // fails and shows the answer, and error() is not called on a reply that has none.
  static std::string error_of(const CommandReply& reply) { return reply ? "answered " + reply->dump() : reply.error().text(); }

  tessary::testing::TempFolder folder;
  fs::path data_home;
  tessary::testing::ScopedEnv xdg;
  fs::path data_dir;
  fs::path card;
  platform::testing::FakeApp fake;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::map<std::string, CommandBody> table;
  std::mutex mutex;
  std::vector<std::string> opened;
};

TEST_F(PluginCommandsTest, AStartThatExitsSendsOneMessageToItsOwnWindow) {
  install("owner-repo", "exit");
  auto reply = call("run_plugin", {{"pluginId", "owner-repo"}});
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(*reply, nullptr);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, kWindow);
  EXPECT_EQ(sent[0].name, "plugin-plugin-message");
  EXPECT_EQ(sent[0].payload, "Exit");
  // The entry is gone by the time the command answers.
  EXPECT_TRUE(state->plugin_table.runs.empty());
}

// The choice fixture prints the answer it receives, so the log shows which of the three messages
// got through.
TEST_F(PluginCommandsTest, AnswersComeOnlyFromTheWindowThatAsked) {
  install("owner-repo", "choice");
  auto running = run("owner-repo");
  const auto question = wait_for("plugin-plugin-message");
  EXPECT_EQ(question[0].payload,
            json::parse(R"({"Choice":{"name":"colour","query":"Pick one","choices":["red","blue"]}})"));

  answer({{"Answer", {{"name", "colour"}, {"value", "blue"}}}}, "main");  // another window's conversation
  answer("not an answer");                                                 // dropped
  // Still waiting after 300 ms means that neither the other window's answer nor the malformed one
  // ended the question.
  EXPECT_EQ(running.wait_for(300ms), std::future_status::timeout);
  answer({{"Answer", {{"name", "colour"}, {"value", "red"}}}});
  ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
  auto reply = running.get();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();

  EXPECT_EQ(printed(), std::vector<std::string>{R"({"Answer":{"name":"colour","value":"red"}})"});
  // Two messages in total: the question and the closing "Exit".
  const auto messages = wait_for("plugin-plugin-message", 2);
  EXPECT_EQ(messages.back().payload, "Exit");
  for (const auto& event : events()) EXPECT_EQ(event.window, kWindow) << event.name;
}

TEST_F(PluginCommandsTest, PassesEmptyAnswersAndKillOnAndEndsWhenTheWindowGoes) {
  install("owner-repo", "text");
  auto running = run("owner-repo");
  wait_for("plugin-plugin-message");
  answer({{"Answer", {{"name", "nick"}, {"value", ""}}}});
  // The second question shows that the empty answer was handled before "Kill" is sent, which fixes
  // the order of the printed lines.
  wait_for("plugin-plugin-message", 2);
  answer("Kill");
  wait_for("plugin-plugin-message", 3);  // it answered Kill with another question: the run goes on
  EXPECT_EQ(printed(), (std::vector<std::string>{R"({"Answer":{"name":"nick","value":""}})", R"("Kill")"}));
  EXPECT_EQ(running.wait_for(200ms), std::future_status::timeout);

  // Closing the window ends the run with a successful reply, not an error.
  fake.app->handle_window_closed(kWindow);
  ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
  auto reply = running.get();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(state->plugin_table.runs.empty());
}

// Line breaks and leading spaces inside a text are kept, and two texts stay two events. For
// addresses, the https one is opened, while the file address ends the run with an error and is not
// passed to open_url.
TEST_F(PluginCommandsTest, PrintsEachTextWholeAndOpensOnlyWebAddresses) {
  install("owner-repo", "echo_lines");
  ASSERT_TRUE(call("run_plugin", {{"pluginId", "owner-repo"}}).has_value());
  EXPECT_EQ(printed(), (std::vector<std::string>{"first\nsecond", " half\n"}));

  install("owner-repo", "open_url");
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "owner-repo"}})),
            "Not an http or https address: file:///etc/passwd");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/docs"});
}

TEST_F(PluginCommandsTest, ARunEndsWithTheRuntimesError) {
  struct Case {
    std::string fixture;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nonzero", "Returned non-zero exit code: 7"},
      {"failing", "the card is not ready"},
      {"bad_json", "missing field `query` at line 1 column 22"},
      {"no_response", "Function not found: handle_response"},
  };
  for (const auto& [fixture, expected] : cases) {
    install("owner-repo", fixture);
    auto running = run("owner-repo");
    // This fixture fails only when there is an answer to hand to its absent handle_response, so it
    // has to be asked and answered first. The other cases end by themselves.
    if (fixture == "no_response") {
      wait_for("plugin-plugin-message");
      answer({{"Answer", {{"name", "nick"}, {"value", "x"}}}});
    }
    ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready) << fixture;
    EXPECT_EQ(error_of(running.get()), expected) << fixture;
  }
}

TEST_F(PluginCommandsTest, KillEndsAnEndlessCallWhileOtherCommandsGoOn) {
  install("owner-repo", "endless");
  install("other-repo", "exit");
  auto running = run("owner-repo");
  // The run's entry exists before the module loads.
  const auto no_run_yet = [&] {
    // The run's own thread adds the entry, hence the lock.
    std::lock_guard lock(state->plugin_table.mutex);
    return state->plugin_table.runs.empty();
  };
  // A kill sent before the entry exists would find nothing to stop and still answer null, and the
  // endless call would then never end.
  for (auto waited = 0ms; waited < kHangGuard && no_run_yet(); waited += 5ms) {
    std::this_thread::sleep_for(5ms);
  }
  // This run starts and finishes while the endless one is still busy.
  auto other = call("run_plugin", {{"pluginId", "other-repo"}}, "main");
  EXPECT_TRUE(other.has_value()) << error_of(other);

  EXPECT_TRUE(call("kill_plugin", {{"pluginId", "owner-repo"}}).has_value());
  ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
  // A killed call is reported with the text "timeout".
  EXPECT_EQ(error_of(running.get()), "timeout");
  EXPECT_EQ(*call("kill_plugin", {{"pluginId", "owner-repo"}}), nullptr);  // nothing left to kill
  EXPECT_EQ(*call("kill_plugin", {{"pluginId", "never-ran"}}), nullptr);
}

// The plug-in host of this test program that holds `folder` open: the host
// whose plug-in runs with it (not the one that waits for the next run).
pid_t host_holding(const fs::path& folder) {
  // Walks the numeric folders of /proc and returns the first live child of this process with an
  // open descriptor on the folder, or -1. The link targets are compared as paths, so the folder
  // must be absolute and free of symbolic links.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command name may hold spaces, so read after its last ")".
    const size_t close = line.rfind(')');
    // A process that ended since the listing leaves the line empty, so no bracket is found and it
    // is passed over.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid() || state == 'Z') continue;
    // With an error code, an fd folder that cannot be read gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", error)) {
      if (fs::read_symlink(fd.path(), error) == folder) return static_cast<pid_t>(std::stoi(name));
    }
  }
  return -1;
}

// Whether a live process has a handler of its own for `signal`.
bool catches(pid_t pid, int signal) {
  // SigCgt is a hexadecimal mask in which signal n has bit n - 1: SIGSEGV is 11, so its bit is
  // 0x400. For a process that is gone the file does not open and the result is false, which also
  // ends the wait in crash().
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// A crash as the engine meets one. JavaScriptCore catches SIGSEGV for the
// faults of its WebAssembly code; for one that is not its own it puts the
// default action back, and the next SIGSEGV ends the process.
void crash(pid_t host) {
  ::kill(host, SIGSEGV);
  // Pending signals of the same kind do not queue, and one that arrives while the handler is still
  // set goes to that handler. The second signal therefore waits until the default action is back,
  // for about 5 seconds at most.
  for (auto waited = 0ms; waited < 5s && catches(host, SIGSEGV); waited += 5ms) std::this_thread::sleep_for(5ms);
  ::kill(host, SIGSEGV);
}

// Whatever ends the host of a run (the system's OOM killer, a crash in the
// engine), the run fails with an error and the application and its window go on.
TEST_F(PluginCommandsTest, AHostKilledOrCrashedMidCallFailsItsRunAndTheNextRunWorks) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's own SIGSEGV handler would turn the host's crash into an
  // exit with status 1; the hosts this test starts crash as a plain build does.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended after the existing options, because a later setting overrides an earlier one in the
  // same string.
  tessary::testing::ScopedEnv plain_crash("ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0");
#endif
  install("owner-repo", "busy");
  install("owner-next", "exit");
  // Log events add up over the test, so the first run waits for one and the second for two.
  int runs = 0;
  for (const int signal : {SIGKILL, SIGSEGV}) {
    SCOPED_TRACE(signal);
    auto running = run("owner-repo");
    // The plug-in has said it is at work: its call is under way.
    wait_for("plugin-log", ++runs);
    const pid_t host = host_holding(card);
    // Must stop the test here: kill() with -1 would signal every process this user may signal.
    ASSERT_GT(host, 0);
    if (signal == SIGSEGV) {
      crash(host);
    } else {
      ASSERT_EQ(::kill(host, signal), 0);
    }
    ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
    // The number is that of the signal sent: 9 for SIGKILL, then 11 for SIGSEGV.
    EXPECT_EQ(error_of(running.get()), fmt::format("the plug-in host ended unexpectedly (killed by signal {})", signal));
    ASSERT_NE(fake.app->window(kWindow), nullptr);
    EXPECT_TRUE(fake.backend->destroyed.empty());
    std::lock_guard lock(state->plugin_table.mutex);
    EXPECT_TRUE(state->plugin_table.runs.empty());
  }
  auto next = call("run_plugin", {{"pluginId", "owner-next"}});
  EXPECT_TRUE(next.has_value()) << error_of(next);
}

TEST_F(PluginCommandsTest, KillWhileWaitingLeavesTheRunWaitingForItsAnswer) {
  install("owner-repo", "choice");
  auto running = run("owner-repo");
  wait_for("plugin-plugin-message");
  EXPECT_TRUE(call("kill_plugin", {{"pluginId", "owner-repo"}}).has_value());
  // Killing a run that waits for an answer takes its entry out of the table but does not end it.
  // Its answers still arrive, as the "Kill" sent from the page shows.
  EXPECT_TRUE(state->plugin_table.runs.empty());
  EXPECT_EQ(running.wait_for(200ms), std::future_status::timeout);
  answer("Kill");
  ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(running.get().has_value());
  EXPECT_EQ(printed(), std::vector<std::string>{R"("Kill")"});
}

TEST_F(PluginCommandsTest, RefusesRunsThatCannotBeMade) {
  const fs::path plugin = install("owner-repo", "exit");
  fs::create_directories(data_dir / "webview");
  // The 1 is the tenth character of the text, hence column 10 in the expected error.
  write_file(data_dir / "broken-json/plugin.json", "{\"name\": 1}");
  write_file(data_dir / "broken-json/plugin.wasm", "");
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", ".."}})), missing);
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "webview"}})), missing);
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "not-installed"}})), missing);
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "broken-json"}})),
            "Failed to parse JSON file " + (data_dir / "broken-json/plugin.json").string() +
                ": invalid type: integer `1`, expected a string at line 1 column 10");

  // metadata.json still holds the digest of the "exit" module, so the swapped one is refused.
  write_file(plugin / "plugin.wasm", testing::fixture_module("endless"));
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "owner-repo"}})),
            "The plug-in's module is not the one that was installed; install the plug-in again to run it");

  *state->pocket_path.write() = fs::path();
  // The module is still the wrong one at this point, so this answer also shows that the card
  // folder is checked before the digest.
  EXPECT_EQ(error_of(call("run_plugin", {{"pluginId", "owner-repo"}})), "No card folder is open");
  // A refused run sends nothing to the window, not even "Exit".
  EXPECT_TRUE(events().empty());
}

TEST_F(PluginCommandsTest, UninstallRemovesOnlyPluginFoldersAndStopsTheirRuns) {
  const fs::path plugin = install("owner-repo", "text");
  write_file(data_dir / "webview/state", "ours");
  write_file(folder.path() / "data/outside.txt", "ours too");
  // ".." names the data home that holds outside.txt, "." and the empty id name the data folder
  // itself, and "webview" is a folder with no plug-in in it. Each is answered with null and
  // nothing is removed.
  for (const char* id : {"..", ".", "webview", "missing", ""}) {
    EXPECT_EQ(*call("uninstall_plugin", {{"pluginId", id}}), nullptr) << id;
  }
  EXPECT_EQ(read_file(data_dir / "webview/state"), "ours");
  EXPECT_EQ(read_file(folder.path() / "data/outside.txt"), "ours too");

  auto running = run("owner-repo");
  wait_for("plugin-plugin-message");
  // Uninstalling ends the waiting run with a successful reply as well as removing its folder.
  EXPECT_EQ(*call("uninstall_plugin", {{"pluginId", "owner-repo"}}), nullptr);
  ASSERT_EQ(running.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(running.get().has_value());
  EXPECT_FALSE(fs::exists(plugin));
  EXPECT_TRUE(fs::exists(data_dir / "webview/state"));
}

}  // namespace
}  // namespace tessary::plugins
