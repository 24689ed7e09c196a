/*
 * Runs plug-in fixtures in real host processes and compares answers, error texts and recorded host
 * callbacks with expected values. A fixture test goes through the same steps: get a process by
 * spawning or from a launcher, load one module with its manifest, then call its functions by name.
 * The callbacks passed to load and call come from a HostRecord, where the tests read what the
 * plug-in reported while it ran. A process keeps its instance between calls, and its kill switch
 * ends it from outside. The glob test calls host_allowed directly and needs no process.
 */
#include "features/plugins/host_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/loopback_server.h"
#include "features/plugins/host_launcher.h"
#include "features/plugins/plugin_fixture.h"
#include "features/plugins/plugin_http.h"

namespace tessary::plugins {
namespace {

using namespace std::chrono_literals;
using testing::HostRecord;
using testing::kHangGuard;
using testing::load_request;

class PluginProcessTest : public ::testing::Test {
 protected:
  // Returns null only when the spawn fails. A failed load is recorded as a test failure, but the
  // process still comes back, so a caller's ASSERT_TRUE on the pointer covers the spawn alone. The
  // checks are EXPECT because ASSERT returns void and cannot be used in a function that returns a
  // value.
  std::unique_ptr<PluginProcess> start(const protocol::LoadRequest& request) {
    auto spawned = PluginProcess::spawn(testing::host_executable());
    EXPECT_TRUE(spawned.has_value()) << (spawned ? "" : spawned.error().text());
    if (!spawned) return nullptr;
    auto loaded = (*spawned)->load(request, host.callbacks());
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
    return std::move(*spawned);
  }

  // Turns every outcome into text, so a table row can be compared in one step: an unexpected
  // success reads "loaded" and simply mismatches. The process ends its life here, so each request
  // gets its own.
  std::string load_error(const protocol::LoadRequest& request) {
    auto spawned = PluginProcess::spawn(testing::host_executable());
    if (!spawned) return "spawn failed";
    auto loaded = (*spawned)->load(request, host.callbacks());
    return loaded ? "loaded" : loaded.error().text();
  }

  // Calls from load and from every later call add up in this one record, so the sizes and indexes
  // tests check count from the start of the test. GoogleTest builds a new fixture object, and so a
  // new record, for each test.
  HostRecord host;
};

TEST_F(PluginProcessTest, RunsTheReferenceFixtureAsTheFrameworkDoes) {
  auto process = start(load_request("abi_reference"));
  ASSERT_TRUE(process);
  auto output = process->call("run", "Benjamin", host.callbacks());
  ASSERT_TRUE(output.has_value()) << output.error().text();
  // The length 8 is that of "Benjamin".
  EXPECT_EQ(*output, R"({"input_length":8,"ok":true})");
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], (std::pair<std::string, std::string>("print_msg", "hello from wat: Benjamin")));

  // The instance stays: a second call runs on it, and its error is the plug-in's own text.
  auto empty = process->call("run", "", host.callbacks());
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "empty input");
}

TEST_F(PluginProcessTest, RefusesModulesThatDoNotLink) {
  protocol::Manifest without_host_functions;
  // With open_url as the sole host function on offer, the print_msg import of abi_reference has
  // nothing to link to, which is the third case below.
  without_host_functions.host_functions = {"open_url"};
  const std::vector<std::pair<protocol::LoadRequest, std::string>> cases = {
      {load_request("wrong_type"), "incompatible import type for `extism:host/user::print_msg`"},
      {load_request("unknown_env"), "Invalid function import from extism:host/env: bogus (i64) -> (i64)"},
      {load_request("abi_reference", without_host_functions),
       "unknown import: `extism:host/user::print_msg` has not been defined"},
      {protocol::LoadRequest{{}, {}, "<html>404</html>"}, "not a WebAssembly module"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(load_error(request), expected);
}

TEST_F(PluginProcessTest, CallsFailWithTheFrameworksTexts) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"nonzero", "start", "Returned non-zero exit code: 7"},
      {"failing", "start", "the card is not ready"},
      {"exit", "handle_response", "Function not found: handle_response"},
      {"open_url", "start", "refused file:///etc/passwd"},
  };
  for (const auto& [fixture, function, expected] : cases) {
    // A record per row keeps one fixture's calls out of the next. These rows spawn for themselves
    // because start() would use the shared record.
    HostRecord record;
    record.refuse = "file:";
    auto spawned = PluginProcess::spawn(testing::host_executable());
    ASSERT_TRUE(spawned.has_value());
    // Loading has to succeed even for the row whose function does not exist: a missing export
    // shows up when it is called, not when the module is loaded.
    ASSERT_TRUE((*spawned)->load(load_request(fixture), record.callbacks()).has_value()) << fixture;
    auto called = (*spawned)->call(function, "", record.callbacks());
    ASSERT_FALSE(called.has_value()) << fixture;
    EXPECT_EQ(called.error().text(), expected) << fixture;
  }
}

TEST_F(PluginProcessTest, GivesConfigurationAndKeepsVarsBetweenCalls) {
  protocol::Manifest manifest;
  manifest.config = {{"locale", "fr-CA"}};
  auto process = start(load_request("settings", manifest));
  ASSERT_TRUE(process);
  auto first = process->call("start", "", host.callbacks());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  // The query is the locale from the manifest's configuration, handed back by the plug-in.
  EXPECT_EQ(*first, R"({"Text":{"name":"again","query":"fr-CA"}})");
  ASSERT_TRUE(process->call("handle_response", "one", host.callbacks()).has_value());
  ASSERT_TRUE(process->call("handle_response", "two", host.callbacks()).has_value());
  ASSERT_EQ(host.calls.size(), 2u);
  // Each handle_response call reports the value stored before it and then keeps its own input: the
  // first finds nothing, the second finds "one". The input "two" is therefore never seen here.
  EXPECT_EQ(host.calls[0].second, "");
  EXPECT_EQ(host.calls[1].second, "one");
}

TEST_F(PluginProcessTest, SendsRequestsOnlyToAllowedHosts) {
  tessary::testing::LoopbackServer server;
  server->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    // A status other than the usual 200 shows that the plug-in receives the server's own number.
    res.status = 202;
    res.set_content("hi from the server", "text/plain");
  });
  server->Get("/away", [](const httplib::Request&, httplib::Response& res) {
    // The name localhost does not match 127.0.0.*, although it means the same machine, so this
    // redirect must be refused by its host text.
    res.set_redirect("http://localhost:1/elsewhere");
  });
  server.start();
  // Builds a load request for the http fixture, which takes the request it is to send from a JSON
  // text in its configuration. The pattern covers the loopback address but not host names.
  auto request_for = [&](const std::string& path) {
    protocol::Manifest manifest;
    manifest.allowed_hosts = {"127.0.0.*"};
    manifest.config = {{"request", R"({"url":")" + server.url(path) + R"(","headers":{},"method":null})"}};
    return load_request("http", manifest);
  };

  auto process = start(request_for("/hello"));
  ASSERT_TRUE(process);
  auto body = process->call("start", "", host.callbacks());
  ASSERT_TRUE(body.has_value()) << body.error().text();
  EXPECT_EQ(*body, "hi from the server");
  EXPECT_EQ(host.calls.at(0).second, "202");

  auto redirected = start(request_for("/away"));
  ASSERT_TRUE(redirected);
  auto refused = redirected->call("start", "", host.callbacks());
  ASSERT_FALSE(refused.has_value());
  // The first address is allowed, so this refusal comes from checking the redirect's target as
  // well. Just the reason is compared, not the whole text.
  EXPECT_NE(refused.error().text().find("the host is not allowed"), std::string::npos) << refused.error().text();

  protocol::Manifest elsewhere;
  // This pattern does not cover the loopback server, so the first request is already refused, with
  // a text that names its full address.
  elsewhere.allowed_hosts = {"*.example.com"};
  elsewhere.config = {{"request", R"({"url":")" + server.url("/hello") + R"("})"}};
  auto denied = start(load_request("http", elsewhere));
  ASSERT_TRUE(denied);
  auto not_allowed = denied->call("start", "", host.callbacks());
  ASSERT_FALSE(not_allowed.has_value());
  EXPECT_EQ(not_allowed.error().text(), "HTTP request to " + server.url("/hello") + " is not allowed");
}

// Four little-endian bytes of a fixture's answer.
uint32_t answered_number(const std::string& output) {
  uint32_t value = 0;
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher
  // ones. Bytes 01 08 00 00 give 1 + 8 * 256 = 2049; an answer shorter than four bytes leaves the
  // missing high bytes zero.
  for (size_t i = 0; i < 4 && i < output.size(); ++i) value |= uint32_t{static_cast<uint8_t>(output[i])} << (8 * i);
  return value;
}

TEST_F(PluginProcessTest, APlugInGrowsItsMemoryOnlyUpToItsLimit) {
  protocol::Manifest manifest;
  // Two steps reach 1 + 2048 = 2049 pages. A third would need 3073, one more than the 3072
  // allowed, so the growth stops there.
  manifest.max_memory_pages = 3 * 1024;  // 192 MiB
  auto process = start(load_request("growing", manifest));
  ASSERT_TRUE(process);
  auto output = process->call("start", "", host.callbacks());
  ASSERT_TRUE(output.has_value()) << output.error().text();
  // One page to start with, then steps of 1024 pages while they fit.
  EXPECT_EQ(answered_number(*output), 2u * 1024 + 1);
}

TEST_F(PluginProcessTest, TheHostHandsOutBlocksOnlyUpToItsLimit) {
  protocol::Manifest manifest;
  // Sixteen bare blocks of 16 MiB would fill 256 MiB exactly, so it is the space for headers that
  // pushes the last one out.
  manifest.max_kernel_pages = 4 * 1024;  // 256 MiB
  auto process = start(load_request("hungry", manifest));
  ASSERT_TRUE(process);
  auto output = process->call("start", "", host.callbacks());
  ASSERT_TRUE(output.has_value()) << output.error().text();
  // 16 MiB blocks with their headers: fifteen fit in 256 MiB, the sixteenth does not.
  EXPECT_EQ(answered_number(*output), 15u);
  // The next call finds the memory the last one grew, and the same limit.
  auto again = process->call("start", "", host.callbacks());
  ASSERT_TRUE(again.has_value()) << again.error().text();
  // Blocks still counted from the first call would make this number smaller.
  EXPECT_EQ(answered_number(*again), 15u);
}

TEST(HostAllowed, MatchesTheFrameworksGlobs) {
  // Pattern, host, expected answer. A star also crosses dots, but the literal dot after it must be
  // there, so example.com itself does not match. Letter case counts, and a bracket that is never
  // closed stands for itself.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*.example.com", "api.example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "example.com", false},
      {"*", "anything.at.all", true},
      {"api.?xample.com", "api.example.com", true},
      {"[ab]pi.example.com", "bpi.example.com", true},
      {"[!ab]pi.example.com", "api.example.com", false},
      {"API.example.com", "api.example.com", false},
      {"[unclosed", "[unclosed", true},
      {"[unclosed", "u", false},
  };
  for (const auto& [pattern, host, expected] : cases) {
    EXPECT_EQ(host_allowed(host, {pattern}), expected) << pattern << " " << host;
  }
  // An empty list allows no host at all.
  EXPECT_FALSE(host_allowed("example.com", {}));
}

TEST_F(PluginProcessTest, AKillEndsABusyOrStartingProcessAndLeavesOneThatWaitsForItsNextCall) {
  // Its plug-in has answered and waits for the user: the kill leaves it, and it goes on.
  auto waiting = start(load_request("exit"));
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->call("start", "", host.callbacks()).has_value());
  // A false result means the process was left alone; the call after it proves that it still works.
  EXPECT_FALSE(waiting->kill_switch()->cancel());
  EXPECT_TRUE(waiting->call("start", "", host.callbacks()).has_value());

  // In a call, or about to make its first: the kill ends it either way, so a
  // kill that comes before the call is under way is not lost.
  auto busy = start(load_request("endless"));
  ASSERT_TRUE(busy);
  // The endless call blocks its thread, so it runs on another while this one uses the kill switch.
  // The lambda refers to busy and host, which must outlive the call.
  auto call = std::async(std::launch::async, [&] { return busy->call("start", "", host.callbacks()); });
  // A timeout here is the wanted result: the call is still running when the kill is sent.
  EXPECT_EQ(call.wait_for(200ms), std::future_status::timeout);
  EXPECT_TRUE(busy->kill_switch()->cancel());
  // The bounded wait comes before get(), which would otherwise block for as long as the call does.
  ASSERT_EQ(call.wait_for(kHangGuard), std::future_status::ready);
  auto result = call.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "timeout");

  auto starting = start(load_request("endless"));
  ASSERT_TRUE(starting);
  // Loaded but never called, this process counts as starting rather than waiting, so the kill
  // takes effect and the later call fails instead of running endlessly.
  EXPECT_TRUE(starting->kill_switch()->cancel());
  auto never = starting->call("start", "", host.callbacks());
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().text(), "timeout");
}

TEST_F(PluginProcessTest, ALauncherKeepsAHostWaitingAndItsHostsEndWithIt) {
  // Declared outside the block so that the handles outlive the launcher and can still be asked
  // whether their hosts have exited.
  std::vector<std::unique_ptr<PluginProcess>> processes;
  {
    HostLauncher launcher(testing::host_executable());
    launcher.prepare();
    for (int i = 0; i < 3; ++i) {
      auto launched = launcher.launch();
      ASSERT_TRUE(launched.has_value()) << launched.error().text();
      ASSERT_TRUE((*launched)->load(load_request("exit"), host.callbacks()).has_value());
      EXPECT_TRUE((*launched)->call("start", "", host.callbacks()).has_value());
      processes.push_back(std::move(*launched));
    }
    // Different process ids show that each launch hands out a host of its own.
    EXPECT_NE(processes[0]->pid(), processes[1]->pid());
    processes[1]->kill_switch()->stop();  // a host that died does not keep the others from starting
    auto after = launcher.launch();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE((*after)->load(load_request("exit"), host.callbacks()).has_value());
  }
  // Hosts die with the thread that started them, as they do with the application.
  for (const auto& process : processes) {
    // A host's exit is not immediate, so each one is polled every 10 ms for up to about 5 s. The
    // host stopped earlier passes at once if it is already gone.
    for (auto waited = 0ms; waited < 5s && !process->kill_switch()->exited(); waited += 10ms) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(process->kill_switch()->exited()) << process->pid();
  }
}

}  // namespace
}  // namespace tessary::plugins
