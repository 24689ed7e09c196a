/*
 * Runs get_news_feed against a loopback HTTP server and checks the JSON reply, the address it asks
 * for and the line it prints on failure. The server offers one route per outcome, told apart by
 * the first part of the path, and the news_feed setting chooses the route. ctx.app decides which
 * settings a command sees, so a test changes the outcome by pointing it at another FakeApp.
 * Request handlers run on the server's side and share cache_busts with the test body, which is why
 * a mutex guards it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/news.h"
#include "fakes/card_commands.h"
#include "fakes/fake_app.h"
#include "fakes/loopback_server.h"

namespace tessary::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kRss = R"(<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel><item><title>One</title><link>https://example/one</link><content:encoded>Body</content:encoded>
<pubDate>Thu, 01 Jan 1970 00:00:03 GMT</pubDate><category>a</category></item>
<item><description>only</description></item></channel></rss>)";

class NewsCommandTest : public CardCommandsTest {
 protected:
  NewsCommandTest() : CardCommandsTest("news_test"), fake(hosts("/ok")) {
    ctx.app = fake.context.get();
    bind_news_commands(table);
  }

  // Called while fake is still being constructed, so it registers the routes and starts the server
  // on first use. Later calls only build settings for another prefix on the same server.
  HostSettings hosts(const std::string& prefix) {
    if (!started) {
      serve_routes();
      server.start();
      started = true;
    }
    HostSettings settings;
    settings.news_feed = server.url(prefix);
    return settings;
  }

  void serve_routes() {
    server->Get("/ok/analogue-pocket/feed.xml", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      cache_busts.push_back(req.get_param_value("cache_bust"));
      res.set_content(kRss, "application/rss+xml");
    });
    server->Get("/missing/analogue-pocket/feed.xml", [](const httplib::Request&, httplib::Response& res) {
      // The body is a valid feed on purpose: an empty reply then proves that the status was
      // respected and the body ignored.
      res.status = 404;
      res.set_content(kRss, "application/rss+xml");
    });
    server->Get("/empty/analogue-pocket/feed.xml", [](const httplib::Request&, httplib::Response& res) {
      res.status = 204;
    });
    server->Get("/html/analogue-pocket/feed.xml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>Moved</body></html>", "text/html");
    });
  }

  // The reply and what was printed while it was made.
  std::pair<std::string, std::string> news_from(const std::string& prefix) {
    // ctx.app points into this local app, so it has to be set again before a command is run after
    // this method returns.
    platform::testing::FakeApp site(hosts(prefix));
    ctx.app = site.context.get();
    ::testing::internal::CaptureStdout();
    const auto reply = ok("get_news_feed", json::object());
    return {reply.dump(), ::testing::internal::GetCapturedStdout()};
  }

  // server and started must stay declared before fake, because members are built in declaration
  // order and fake's initialiser calls hosts(), which uses both.
  LoopbackServer server;
  bool started = false;
  platform::testing::FakeApp fake;
  std::mutex mutex;
  std::vector<std::string> cache_busts;
};

TEST_F(NewsCommandTest, RepliesOneItemPerEntryInFeedOrder) {
  // Comparing the dumped text fixes the key order as well. The link is empty even though the first
  // item has one, and the second item shows the defaults for a missing title, date and content.
  EXPECT_EQ(ok("get_news_feed", json::object()).dump(),
            R"([{"title":"One","link":"","published":3000,"content":"Body","categories":["a"]},)"
            R"({"title":"Unknown","link":"","published":0,"content":"","categories":[]}])");
}

TEST_F(NewsCommandTest, EveryCallAsksForANewAddress) {
  (void)ok("get_news_feed", json::object());
  // The value is a time in milliseconds, so two calls within the same millisecond could send the
  // same one.
  std::this_thread::sleep_for(2ms);
  (void)ok("get_news_feed", json::object());
  std::lock_guard lock(mutex);
  ASSERT_EQ(cache_busts.size(), 2u);
  EXPECT_NE(cache_busts[0], cache_busts[1]);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::stoll(cache_busts[1]), now);
  EXPECT_GT(std::stoll(cache_busts[1]), now - 60'000);
}

TEST_F(NewsCommandTest, AFailedDownloadGivesAnEmptyListAndPrintsWhy) {
  struct Case {
    std::string prefix;
    std::string reason;  // in the printed line's parentheses; empty: nothing printed
  };
  // A 204 counts as a failed download although it is a success status. The HTML page downloads
  // well but is not a feed, so the list is empty and nothing is printed.
  const std::vector<Case> cases = {
      {"/missing", "404 Not Found"},
      {"/empty", "204 No Content"},
      {"/html", ""},
  };
  for (const auto& c : cases) {
    const auto [reply, printed] = news_from(c.prefix);
    EXPECT_EQ(reply, "[]") << c.prefix;
    const auto line = printed.find("Error downloading from ");
    if (c.reason.empty()) {
      EXPECT_EQ(line, std::string::npos) << printed;
      continue;
    }
    ASSERT_NE(line, std::string::npos) << printed;
    // The added 1 keeps the newline in the cut: a line starting at 10 with its newline at 40 gives
    // 31 characters.
    const std::string printed_line = printed.substr(line, printed.find('\n', line) + 1 - line);
    EXPECT_TRUE(printed_line.starts_with("Error downloading from " + server.url(c.prefix) +
                                         "/analogue-pocket/feed.xml?cache_bust="))
        << printed_line;
    EXPECT_TRUE(printed_line.ends_with(": (" + c.reason + ")\n")) << printed_line;
  }

  // Nothing is expected to listen on port 1, so the request fails before there is a status. Only
  // the start of the reason is compared, since its end depends on the system.
  platform::testing::FakeApp no_host(HostSettings{.news_feed = "http://127.0.0.1:1"});
  ctx.app = no_host.context.get();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("get_news_feed", json::object()).dump(), "[]");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find(": (error sending request for url (http://127.0.0.1:1/analogue-pocket/feed.xml?cache_bust="),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace tessary::testing
