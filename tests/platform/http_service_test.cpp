#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this, and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <thread>

#include "fakes/loopback_server.h"
#include "service_fixture.h"

namespace tessary::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct PageFetch : ::testing::Test {
  tessary::testing::TestCertificate certificate;
  // Both servers present the same certificate, so only the scope tells them apart.
  tessary::testing::LoopbackServer allowed{certificate};
  tessary::testing::LoopbackServer other{certificate};
  tessary::testing::ScopedEnv ca{"TESSARY_AUTOMATION_CA_FILE", certificate.cert_path()};
  std::unique_ptr<testing::ServiceApp> services;

  PageFetch() {
    other->Get("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("other", "text/plain"); });
    serve();
    allowed.start();
    other.start();
    services = std::make_unique<testing::ServiceApp>([this](AppConfig& config) {
      config.automation = true;
      config.hosts.code_hosting_api = allowed.url();
    });
  }

  void serve() {
    auto& server = *allowed;
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen-Accept", req.get_header_value("Accept"));
      res.set_content(req.method + " " + req.body, "text/plain");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(3 << 20, 'x'), "application/octet-stream");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first", 5);
        while (!allowed.ending) std::this_thread::sleep_for(10ms);
        return false;
      });
    });
    server.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://127.0.0.1:" + std::to_string(other.port()) + "/x");
    });
    server.Get("/here", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/empty"); });
  }

  std::string invoke(const std::string& command, const json& args) { return services->invoke(command, args); }
  json ok(const std::string& envelope) {
    json parsed = json::parse(envelope);
    EXPECT_TRUE(parsed.contains("ok")) << envelope;
    return parsed["ok"];
  }
  uint32_t open(const std::string& url, json extra = json::object()) {
    extra["url"] = url;
    return ok(invoke("plugin:http|fetch", {{"clientConfig", extra}})).get<uint32_t>();
  }
  // The whole body, read chunk by chunk as the page does.
  std::string read_body(uint32_t rid) {
    std::string body;
    for (;;) {
      json chunk = ok(invoke("plugin:http|fetch_read_body", {{"rid", rid}}));
      // The envelope writes bytes as numbers, as the page's older bridge reads them.
      for (const auto& byte : chunk["data"]) body.push_back(static_cast<char>(byte.get<int>()));
      if (chunk["done"] == true) return body;
    }
  }
};

TEST_F(PageFetch, SendsMethodHeadersAndBodyAndStreamsTheAnswer) {
  const uint32_t rid = open(allowed.url() + "/echo", {{"method", "POST"},
                                                       {"headers", json::array({json::array({"Accept", "text/plain"})})},
                                                       {"data", json::binary({'h', 'i', 0})},
                                                       {"connectTimeout", 5000}});
  json response = ok(invoke("plugin:http|fetch_send", {{"rid", rid}}));
  EXPECT_EQ(response["status"], 200);
  EXPECT_EQ(response["statusText"], "OK");
  EXPECT_EQ(response["url"], allowed.url() + "/echo");
  EXPECT_NE(std::find(response["headers"].begin(), response["headers"].end(), json{"X-Seen-Accept", "text/plain"}),
            response["headers"].end())
      << response["headers"];
  EXPECT_EQ(read_body(rid), std::string("POST hi\0", 8));

  const uint32_t big = open(allowed.url() + "/big");
  ok(invoke("plugin:http|fetch_send", {{"rid", big}}));
  EXPECT_EQ(read_body(big), std::string(3 << 20, 'x'));
}

TEST_F(PageFetch, NoContentHasNoBodyAndARedirectWithinTheScopeIsFollowed) {
  for (const char* path : {"/empty", "/here"}) {
    const uint32_t rid = open(allowed.url() + path);
    json response = ok(invoke("plugin:http|fetch_send", {{"rid", rid}}));
    EXPECT_EQ(response["status"], 204) << path;
    EXPECT_EQ(response["url"], allowed.url() + "/empty");
    EXPECT_EQ(read_body(rid), "");
  }
}

TEST_F(PageFetch, AUrlOutsideTheScopeIsRefusedBeforeAnyTraffic) {
  std::string plain = allowed.url() + "/echo";
  plain.replace(0, 5, "http");
  const std::string urls[] = {
      plain,
      "https://127.0.0.1:" + std::to_string(other.port()) + "/x",
      "https://user:secret@127.0.0.1:" + std::to_string(allowed.port()) + "/echo",
      "file:///etc/passwd",
  };
  for (const auto& url : urls) {
    EXPECT_EQ(invoke("plugin:http|fetch", {{"clientConfig", {{"url", url}}}}),
              testing::err("url not allowed on the configured scope: " + url));
  }
  EXPECT_EQ(allowed.request_count(), 0u);
  EXPECT_EQ(other.request_count(), 0u);

  // A redirect that leaves the scope is not followed.
  const uint32_t rid = open(allowed.url() + "/away");
  const std::string refused = invoke("plugin:http|fetch_send", {{"rid", rid}});
  EXPECT_NE(refused.find("url not allowed on the configured scope"), std::string::npos) << refused;
  EXPECT_EQ(other.request_count(), 0u);
}

TEST_F(PageFetch, ACancelledRequestFailsWithRequestCancelled) {
  const uint32_t before_send = open(allowed.url() + "/echo");
  EXPECT_EQ(invoke("plugin:http|fetch_cancel", {{"rid", before_send}}), testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:http|fetch_send", {{"rid", before_send}}), testing::err("Request cancelled"));

  const uint32_t rid = open(allowed.url() + "/slow");
  ok(invoke("plugin:http|fetch_send", {{"rid", rid}}));
  json first = ok(invoke("plugin:http|fetch_read_body", {{"rid", rid}}));
  EXPECT_EQ(first["data"], json({'f', 'i', 'r', 's', 't'}));
  // The page's next read waits for the stalled body until the page aborts.
  std::thread abort([&] {
    std::this_thread::sleep_for(200ms);
    services->app->post_to_main([this, rid] {
      auto reply = std::make_shared<testing::WaitingReply>();
      services->app->handle_message("main", {{"kind", "invoke"}, {"cmd", "plugin:http|fetch_cancel_body"}, {"args", {{"rid", rid}}}},
                                    reply);
    });
  });
  EXPECT_EQ(invoke("plugin:http|fetch_read_body", {{"rid", rid}}), testing::err("Request cancelled"));
  abort.join();
  EXPECT_EQ(invoke("plugin:http|fetch_read_body", {{"rid", rid}}), testing::err("Request cancelled"));
}

TEST_F(PageFetch, BadConfigurationsAreRefused) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "invalid args `clientConfig` for command `fetch`: command fetch missing required key clientConfig"},
      {{{"clientConfig", {{"method", "GET"}}}}, "invalid args `clientConfig` for command `fetch`: missing field `url`"},
      {{{"clientConfig", {{"url", allowed.url() + "/echo"}, {"headers", {{"Accept"}}}}}},
       "invalid args `clientConfig` for command `fetch`: `headers` is not a list of pairs"},
      {{{"clientConfig", {{"url", allowed.url() + "/echo"}, {"data", {1, 300}}}}},
       "invalid args `clientConfig` for command `fetch`: data is not bytes"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(invoke("plugin:http|fetch", args), testing::err(error)) << args;
  EXPECT_EQ(allowed.request_count(), 0u);
}

// A header hidden in another's value would be a second header at the server,
// out of reach of the stripping of credentials on redirects.
TEST_F(PageFetch, HeaderAndMethodInjectionIsRefusedAndTheServerSeesNothing) {
  const std::string url = allowed.url() + "/echo";
  const std::string prefix = "invalid args `clientConfig` for command `fetch`: ";
  const auto with_header = [&](const std::string& name, const std::string& value) {
    return json{{"clientConfig", {{"url", url}, {"method", "POST"}, {"headers", json::array({json::array({name, value})})}}}};
  };
  const std::pair<json, std::string> cases[] = {
      {with_header("X-Count", "1\r\nX-Injected: yes"), R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {with_header("X-Count", "1\r\nAuthorization: Bearer stolen"), R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {with_header("X-Count", std::string("1\0", 2)), R"(the value of the header "X-Count" holds CR, LF or NUL)"},
      {with_header("X-Injected: yes\r\nX-Count", "1"), R"(the header name "X-Injected: yes\r\nX-Count" is not an HTTP token)"},
      {{{"clientConfig", {{"url", url}, {"method", "POST /other HTTP/1.1\r\nX-Injected: yes\r\n\r\nPOST"}}}},
       R"(the method "POST /other HTTP/1.1\r\nX-Injected: yes\r\n\r\nPOST" is not an HTTP token)"},
      {{{"clientConfig", {{"url", url}, {"method", "PO ST"}}}}, R"(the method "PO ST" is not an HTTP token)"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(invoke("plugin:http|fetch", args), testing::err(prefix + error)) << args;
  EXPECT_EQ(allowed.request_count(), 0u);
}

}  // namespace
}  // namespace tessary::platform

#endif
