/*
 * Drives the HTTP client against servers on the loopback address, so that statuses, headers,
 * bodies and failures come from real connections. A test registers its handlers, starts the server
 * and sends a request built by get(). Failures of send() carry a kind and tell whether a response
 * had begun, while fetch() and fetch_all() give a plain error. Further tests cover what is refused
 * before anything is sent, where a token may go and which certificates are accepted; the decoding
 * of text needs no server.
 */
#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this, and come with its library; a
// test program built without them has no loopback server to test against.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <atomic>
#include <mutex>
#include <thread>

#include "fakes/loopback_server.h"
#include "support/http_client.h"

namespace tessary::http {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::TestCertificate;

// Time-outs that only a hang reaches: a TLS handshake under a sanitizer on a
// busy machine takes seconds. The stall test sets its own.
Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  request.connect_timeout = 30s;
  request.total_timeout = 60s;
  request.stall_timeout = 30s;
  return request;
}

TEST(HttpClient, StatusReasonAndHeaders) {
  LoopbackServer server;
  server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("X-Tessary", "yes");
    res.set_content("gone", "text/plain");
  });
  server.start();

  // A 404 is still a successful fetch: the caller looks at the status and can turn it into an
  // error with status_error().
  auto got = fetch_all(get(server.url("/missing")));
  ASSERT_TRUE(got) << got.error().text();
  const auto& [response, body] = *got;
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.reason, "Not Found");
  EXPECT_EQ(response.status_text(), "404 Not Found");
  // Names are matched without regard to case; the server set "X-Tessary".
  EXPECT_EQ(response.header("x-tessary"), "yes");
  // An absent header is nullopt, which a caller can tell from an empty value.
  EXPECT_EQ(response.header("X-Absent"), std::nullopt);
  EXPECT_EQ(body, "gone");
  EXPECT_EQ(status_error(response).text(),
            "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
}

TEST(HttpClient, HeadGivesHeadersAndNoBody) {
  LoopbackServer server;
  server->Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100, 'x'), "application/octet-stream");
  });
  server.start();

  Request request = get(server.url("/file"));
  request.method = "HEAD";
  int blocks = 0;
  // The comma expression counts the block and then returns true, which lets the transfer go on.
  auto response = fetch(request, [&](std::string_view) { return ++blocks, true; });
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status, 200);
  // The header announces 100 bytes that never follow a HEAD; a client that waited for them would
  // run into its time-out.
  EXPECT_EQ(response->header("Content-Length"), "100");
  EXPECT_EQ(blocks, 0);
}

TEST(HttpClient, RangeGivesPartialContent) {
  const std::string content = testing::test_pattern(1000);
  LoopbackServer server;
  server->Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  server.start();

  Request request = get(server.url("/file"));
  // Both ends are included, so 100 to 199 is 100 bytes, the same as substr(100, 100) below.
  request.range = {{100, 199}};
  auto got = fetch_all(request);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->first.status, 206);
  EXPECT_EQ(got->first.header("Content-Range"), "bytes 100-199/1000");
  EXPECT_EQ(got->second, content.substr(100, 100));
}

TEST(HttpClient, StreamsTheBodyInBlocks) {
  const std::string content = testing::test_pattern(1 << 20);
  LoopbackServer server;
  server->Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    // The library calls the provider again and again with the offset reached so far. At most 8192
    // bytes a call makes 128 pieces of the 1 MiB body.
    res.set_content_provider(content.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(content.data() + offset, std::min<size_t>(length, 8192));
                             });
  });
  server.start();

  std::string received;
  size_t blocks = 0;
  auto response = fetch(get(server.url("/big")), [&](std::string_view block) {
    ++blocks;
    received.append(block);
    return true;
  });
  ASSERT_TRUE(response) << response.error().text();
  // The pieces may be joined or split on their way, so only "more than one" can be relied on.
  EXPECT_GT(blocks, 1u);
  EXPECT_EQ(received, content);
}

TEST(HttpClient, StallFailsAsTimeout) {
  LoopbackServer server;
  server->Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    server.wait(60s);  // until the server stops
    res.set_content("late", "text/plain");
  });
  server->Get("/halfway", [&](const httplib::Request&, httplib::Response& res) {
    // The first call, at offset 0, sends 500 of the 1000 bytes announced. The second comes with
    // offset 500 and waits, so the client has its headers and half a body when the silence begins.
    res.set_content_provider(1000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) server.wait(60s);  // until the server stops
                               // Once the server is ending, false gives up the response so that
                               // its thread can finish.
                               return !server.ending && sink.write(std::string(500, 'a').data(), 500);
                             });
  });
  server.start();

  // `started` tells whether response headers had arrived when the silence began, and the wording
  // of the error differs with it. The {} in `text` stands for the URL, which is known only once
  // the server has a port.
  struct Case {
    const char* path;
    bool started;
    const char* text;
  };
  for (const Case& c : {Case{"/silent", false, "error sending request for url ({}): operation timed out"},
                        Case{"/halfway", true, "request or response body error for url ({}): operation timed out"}}) {
    SCOPED_TRACE(c.path);
    Request request = get(server.url(c.path));
    // The server stays silent until it stops, so any stall time-out is reached;
    // a short one keeps the test quick, a healthy first piece still comes well within it.
    request.stall_timeout = 1500ms;
    // Zero sets no limit on the whole transfer, so the time-out can only come from the stall.
    request.total_timeout = 0ms;
    auto sent = send(request, [](std::string_view) { return true; });
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, FailureKind::Timeout);
    EXPECT_EQ(sent.error().response_started, c.started);
    std::string expected = c.text;
    expected.replace(expected.find("{}"), 2, server.url(c.path));
    EXPECT_EQ(sent.error().error.text(), expected);
  }
}

// A card that takes seconds to accept a block (a full write-back cache, a slow
// SD card) is our own delay, not the server's silence.
TEST(HttpClient, TimeInTheSinkIsNoStall) {
  LoopbackServer server;
  const std::string content(65536, 'b');
  server->Get("/steady", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  server.start();

  Request request = get(server.url("/steady"));
  request.stall_timeout = 300ms;
  request.total_timeout = 0ms;
  size_t received = 0;
  auto sent = send(request, [&](std::string_view block) {
    // Each block is held 100 ms longer than the stall limit. If that time counted as silence, the
    // transfer would fail.
    std::this_thread::sleep_for(400ms);
    received += block.size();
    return true;
  });
  ASSERT_TRUE(sent) << sent.error().error.text();
  EXPECT_EQ(received, content.size());
}

TEST(HttpClient, CancelFlagEndsTheTransfer) {
  LoopbackServer server;
  server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // 1 GiB in pieces of 65536 bytes is 16384 pieces, and with 20 ms before each one the body
    // takes over five minutes. The transfer can therefore not finish before the flag is seen.
    res.set_content_provider(size_t{1} << 30, "application/octet-stream",
                             [&](size_t, size_t, httplib::DataSink& sink) {
                               server.wait(20ms);
                               return !server.ending && sink.write(std::string(65536, 'c').data(), 65536);
                             });
  });
  server.start();

  std::atomic<bool> cancel = false;
  Request request = get(server.url("/slow"));
  request.total_timeout = 0ms;
  // The request holds only a pointer, so the flag has to live as long as the request is in use.
  request.cancel = &cancel;
  size_t blocks = 0;
  auto sent = send(request, [&](std::string_view) {
    ++blocks;
    // The sink still returns true, so it is the flag and not the sink's answer that ends the
    // transfer.
    cancel = true;
    return true;
  });
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, FailureKind::Cancelled);
  EXPECT_TRUE(sent.error().response_started);
  EXPECT_EQ(blocks, 1u);

  // The flag is still set, so the second transfer must end before it delivers a block.
  blocks = 0;
  auto early = send(request, [&](std::string_view) { return ++blocks, true; });
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, FailureKind::Cancelled);
  EXPECT_EQ(blocks, 0u);
}

TEST(HttpClient, RefusesEverythingButHttpAndHttps) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/file", "gopher://127.0.0.1/", "scp://host/x",
                          "not a url", "/relative/path", ""}) {
    SCOPED_TRACE(url);
    auto sent = send(get(url), [](std::string_view) { return true; });
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, FailureKind::Refused);
    EXPECT_TRUE(sent.error().error.text().starts_with("builder error")) << sent.error().error.text();
    // The separate check must agree with what send() refuses.
    EXPECT_FALSE(is_fetchable_url(url));
  }
  EXPECT_TRUE(is_fetchable_url("https://example.org/a"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(is_fetchable_url("HTTP://example.org"));
}

// What would break the request line or start another header never reaches the wire.
TEST(HttpClient, RefusesMethodsAndHeadersThatAreNoTokensOrHoldLineBreaks) {
  LoopbackServer server;
  server->Get("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  server.start();
  // `fault` is the end of the expected message, after the part that names the URL.
  struct Case {
    std::string method;
    Header header;
    std::optional<std::string> token;
    std::string fault;
  };
  // Built apart because "\0" followed by the digit 2 in one literal would be read as a single
  // octal escape.
  const std::string nul(1, '\0');
  // Each row has one fault, so the message shows which check caught it. A lone CR or LF is refused
  // as well as the pair, and an empty header name is no token either.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nX-Injected: yes\r\n", {"Accept", "*/*"}, {}, R"(the method "GET / HTTP/1.1\r\nX-Injected: yes\r\n" is not an HTTP token)"},
      {"GE T", {"Accept", "*/*"}, {}, R"(the method "GE T" is not an HTTP token)"},
      {"GET", {"X-Count", "1\r\nX-Injected: yes"}, {}, R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {"GET", {"X-Count", "1\nX-Injected: yes"}, {}, R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {"GET", {"X-Count", "1\r"}, {}, R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {"GET", {"X-Count", "1" + nul + "2"}, {}, R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {"GET", {"X-A: b", "c"}, {}, R"(the header name "X-A: b" is not an HTTP token)"},
      {"GET", {"X A", "c"}, {}, R"(the header name "X A" is not an HTTP token)"},
      {"GET", {"", "c"}, {}, R"(the header name "" is not an HTTP token)"},
      {"GET", {"Accept", "*/*"}, "ghp_x\r\nX-Injected: yes", "the token holds CR, LF or NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Request request = get(server.url("/a"));
    request.method = c.method;
    request.headers = {c.header};
    request.bearer_token = c.token;
    // The host is listed, so the refusal of the last row is due to the token's text. It comes even
    // though the URL is plain http, over which the token would not be sent.
    request.token_hosts = {"127.0.0.1"};
    auto sent = send(request, [](std::string_view) { return true; });
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, FailureKind::Refused);
    EXPECT_EQ(sent.error().error.text(), "builder error for url (" + server.url("/a") + "): " + c.fault);
  }
  // The refusals came before any request reached the server, rather than from its answers.
  EXPECT_EQ(server.request_count(), 0u);
  // Tabs and text beyond ASCII stay allowed in values.
  Request fine = get(server.url("/a"));
  fine.headers = {{"X-Note", "a\tb \xC3\xA9"}};
  EXPECT_TRUE(send(fine, [](std::string_view) { return true; }));
}

TEST(HttpClient, ConnectionRefusedIsAConnectFailure) {
  int port = 0;
  {
    // The server runs only to obtain a port number. It is gone at the end of this block, so
    // nothing should be listening when the client connects.
    LoopbackServer closed;
    closed.start();
    port = closed.port();
  }
  auto sent = send(get("http://127.0.0.1:" + std::to_string(port) + "/"), [](std::string_view) { return true; });
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, FailureKind::Connect);
  EXPECT_TRUE(sent.error().error.text().starts_with("error sending request for url (http://127.0.0.1:"))
      << sent.error().error.text();
}

TEST(HttpClient, FollowsRedirectsWithinLimits) {
  LoopbackServer server;
  // A relative target is resolved against the URL that sent it: "new?x=1" from "/old" becomes
  // "/new?x=1".
  server->Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("new?x=1", 302); });
  server->Get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("fresh", "text/plain"); });
  // Redirects to itself, so only the client's own limit ends the chain.
  server->Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 307); });
  // The first URL is plain http, so the scheme has to be checked again at each redirect and not
  // just at the start.
  server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd", 301);
  });
  server.start();

  auto followed = fetch_all(get(server.url("/old")));
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->first.status, 200);
  EXPECT_EQ(followed->second, "fresh");
  // The URL that gave the answer, query included, not the one asked for.
  EXPECT_EQ(followed->first.final_url, server.url("/new?x=1"));

  Request not_followed = get(server.url("/old"));
  not_followed.follow_redirects = false;
  auto kept = fetch_all(not_followed);
  ASSERT_TRUE(kept) << kept.error().text();
  // With following turned off the redirect is an ordinary response, not a failure.
  EXPECT_EQ(kept->first.status, 302);

  for (const char* path : {"/loop", "/to-file"}) {
    SCOPED_TRACE(path);
    auto sent = send(get(server.url(path)), [](std::string_view) { return true; });
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, FailureKind::Redirect);
    EXPECT_TRUE(sent.error().error.text().starts_with("error following redirect")) << sent.error().error.text();
  }
}

TEST(HttpClient, OnResponseCanRefuseBeforeTheBody) {
  LoopbackServer server;
  server->Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "application/octet-stream");
  });
  server.start();

  Request request = get(server.url("/file"));
  long seen = 0;
  // Called with the status and headers before any of the body is delivered. False ends the
  // transfer there, and fetch() still returns the response, not an error.
  request.on_response = [&](const Response& response) {
    seen = response.status;
    return false;
  };
  size_t bytes = 0;
  auto response = fetch(request, [&](std::string_view block) { return bytes += block.size(), true; });
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(seen, 200);
  EXPECT_EQ(bytes, 0u);
}

TEST(HttpClient, FetchAllGrowsWithTheDataAndStopsPastItsLimit) {
  LoopbackServer server;
  server->Get("/ten-thousand", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(10000, 'x'), "application/octet-stream");
  });
  // Declares a terabyte: nothing may be sized by that.
  server->Get("/claims-a-terabyte", [&](const httplib::Request&, httplib::Response& res) {
    // Writes 65536 bytes a call for as long as the client reads, so a client that waited for the
    // whole body before checking its size would not get there.
    res.set_content_provider(size_t{1} << 40, "application/octet-stream",
                             [&](size_t, size_t, httplib::DataSink& sink) {
                               return !server.ending && sink.write(std::string(65536, 'y').data(), 65536);
                             });
  });
  server.start();

  // A body of exactly the limit is accepted; only more than that fails.
  auto exact = fetch_all(get(server.url("/ten-thousand")), 10000);
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->second.size(), 10000u);

  for (const char* path : {"/ten-thousand", "/claims-a-terabyte"}) {
    SCOPED_TRACE(path);
    // Both bodies give the same message, one ten times over the limit and one that has to be cut
    // off while it is still arriving.
    auto limited = fetch_all(get(server.url(path)), 1000);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().text(), "response body for url (" + server.url(path) + ") is larger than 1000 bytes");
  }
}


// Records the Authorization and Cookie headers each path received.
struct HeaderLog {
  // Handlers run on the servers' threads, so the list is changed only under the lock. A header
  // that was not sent reads as empty text, which makes "auth=" with nothing after it the sign that
  // no token arrived.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    seen.push_back(req.path + " auth=" + req.get_header_value("Authorization") +
                   " cookie=" + req.get_header_value("Cookie"));
  }
  std::mutex mutex;
  // In order of arrival, so a redirect shows as two entries, the first hop in front.
  std::vector<std::string> seen;
};

TEST(HttpClientToken, GoesOnlyToListedHostsOverHttps) {
  // The certificate and the log are declared before the servers and so destroyed after them; the
  // handlers hold a reference to the log.
  TestCertificate certificate;
  HeaderLog log;
  LoopbackServer tls(certificate);
  LoopbackServer other(certificate);
  LoopbackServer plain;
  for (LoopbackServer* server : {&tls, &other, &plain}) {
    (*server)->Get("/api", [&](const httplib::Request& req, httplib::Response& res) {
      log.record(req);
      res.set_content("ok", "text/plain");
    });
  }
  tls->Get("/same-host", [&](const httplib::Request& req, httplib::Response& res) {
    log.record(req);
    res.set_redirect("/api", 302);
  });
  tls->Get("/elsewhere", [&](const httplib::Request& req, httplib::Response& res) {
    log.record(req);
    // Leads to the second server under the name "localhost", so the host differs and not just the
    // port. The URL is built when a request comes in, after both servers have started and have
    // their ports.
    res.set_redirect(other.url("/api", "https", "localhost"), 302);
  });
  tls.start();
  other.start();
  plain.start();

  // Fetches one URL with a token and a cookie and returns what the servers saw on the way,
  // redirects included. Emptying the log each time lets the checks below compare whole lists.
  auto run = [&](const std::string& url, std::vector<std::string> hosts) {
    Request request = get(url);
    request.ca_file = certificate.cert_path();
    request.bearer_token = "s3cret";
    request.token_hosts = std::move(hosts);
    request.headers = {{"Cookie", "session=1"}};
    auto got = fetch_all(request);
    EXPECT_TRUE(got) << got.error().text();
    std::lock_guard lock(log.mutex);
    auto seen = std::move(log.seen);
    // A vector that was moved from is valid but not sure to be empty.
    log.seen.clear();
    return seen;
  };

  using Seen = std::vector<std::string>;
  // The token needs both a listed host and https: the second check lacks the first, the third
  // lacks the second. The cookie is an ordinary header and goes along in all three.
  EXPECT_EQ(run(tls.url("/api", "https"), {"127.0.0.1"}), (Seen{"/api auth=Bearer s3cret cookie=session=1"}));
  EXPECT_EQ(run(tls.url("/api", "https"), {"example.org"}), (Seen{"/api auth= cookie=session=1"}));
  EXPECT_EQ(run(plain.url("/api"), {"127.0.0.1"}), (Seen{"/api auth= cookie=session=1"}));
  // A redirect on the same host keeps both the token and the cookie.
  EXPECT_EQ(run(tls.url("/same-host", "https"), {"127.0.0.1"}),
            (Seen{"/same-host auth=Bearer s3cret cookie=session=1", "/api auth=Bearer s3cret cookie=session=1"}));
  // At another host the token and the cookie are both dropped, although the caller set the cookie
  // as a plain header.
  EXPECT_EQ(run(tls.url("/elsewhere", "https"), {"127.0.0.1"}),
            (Seen{"/elsewhere auth=Bearer s3cret cookie=session=1", "/api auth= cookie="}));
}

TEST(HttpClientTls, UntrustedCertificateIsRefused) {
  TestCertificate certificate;
  LoopbackServer tls(certificate);
  tls->Get("/api", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  tls.start();

  // The request names no certificate file, so the server's own test certificate is not accepted.
  // The handshake comes before the request, hence a connect failure.
  auto sent = send(get(tls.url("/api", "https")), [](std::string_view) { return true; });
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, FailureKind::Connect);
}

TEST(HttpClientTls, DefaultCertificatesServeRequestsThatNameNone) {
  TestCertificate certificate;
  // A second certificate that does not vouch for the server, so a request that names it has to
  // fail.
  TestCertificate other;
  LoopbackServer tls(certificate);
  tls->Get("/api", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  tls.start();
  const auto reach = [&](const std::string& ca_file) {
    Request request = get(tls.url("/api", "https"));
    request.ca_file = ca_file;
    return send(request, [](std::string_view) { return true; }).has_value();
  };

  // The default applies to later requests too, beyond this test, so it is reset before the results
  // are checked.
  set_default_ca_file(certificate.cert_path());
  const bool by_default = reach("");
  // The file named by the request replaces the default and is not added to it; otherwise this
  // request would succeed.
  const bool own_wins = reach(other.cert_path());
  set_default_ca_file("");
  EXPECT_TRUE(by_default);
  EXPECT_FALSE(own_wins);
  // Shows that the reset took effect: the request that worked by default now fails.
  EXPECT_FALSE(reach(""));
}

TEST(DecodeText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  };
  // Rows with NUL bytes give their length, as a literal alone would end at the first one. The
  // units D83D and DE00 form a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, F0 9F 98
  // 80 in UTF-8. A lone DE00 followed by a single odd byte gives two replacement characters. An
  // unknown charset is read as UTF-8, while us-ascii still maps A3 to the pound sign.
  const Case cases[] = {
      {nullptr, "plain \xC3\xA9", "plain \xC3\xA9"},
      {"text/plain; charset=utf-8", "\xEF\xBB\xBFwith mark", "with mark"},
      {"text/plain; charset=iso-8859-1", "\xEF\xBB\xBFmark wins", "mark wins"},
      {nullptr, std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {nullptr, std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"text/plain; charset=UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {"text/plain; charset=\"utf-16be\"", std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
      {"text/plain; charset=utf-16le", std::string("\x00\xDEx", 3), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"text/html;charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/html; charset=windows-1252", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"text/plain; charset=us-ascii", "\xA3", "\xC2\xA3"},
      {"text/plain; charset=klingon", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/plain", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"text/plain; charset=utf-8", "cut \xE2\x82", "cut \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type ? c.content_type : "(none)");
    Response response;
    // Null adds no header at all, which leaves only the byte order mark or UTF-8 to go by.
    if (c.content_type) response.headers.push_back({"content-type", c.content_type});
    EXPECT_EQ(decode_text(response, c.body), c.text);
  }
}

}  // namespace
}  // namespace tessary::http

#else

// A skipped test shows up in the results, so a run without the library does not look as if the
// client had been tested.
TEST(HttpClient, NeedsTheLoopbackServerLibrary) {
  GTEST_SKIP() << "cpp-httplib (pkg-config cpp-httplib) is not linked into this test program";
}

#endif
