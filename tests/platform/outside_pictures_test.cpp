#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this, and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include "fakes/loopback_server.h"
#include "platform/outside_pictures.h"
#include "support/http_client.h"

namespace tessary::platform {
namespace {

const std::string kPngPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR";

struct OutsidePictures : ::testing::Test {
  tessary::testing::TestCertificate certificate;
  tessary::testing::LoopbackServer inventory{certificate};
  tessary::testing::LoopbackServer other{certificate};
  std::optional<FetchScope> scope;

  OutsidePictures() {
    inventory->Get("/images/gb.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPngPicture, "image/png");
    });
    // The remote's claimed type counts for nothing: the bytes decide.
    inventory->Get("/claims-html", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPngPicture, "text/html"); });
    inventory->Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<script>window.webkit.messageHandlers.tessary.postMessage(1)</script>", "image/png");
    });
    inventory->Get("/drawing.svg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)", "image/svg+xml");
    });
    inventory->Get("/away.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other.url("/images/gb.png"));
    });
    inventory->Get("/big.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string((16 << 20) + 1, 'x'), "image/png");
    });
    other->Get("/images/gb.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("other", "image/png"); });
    inventory.start();
    other.start();
    HostSettings hosts;
    hosts.inventory = inventory.url();
    scope.emplace(hosts);
    http::set_default_ca_file(certificate.cert_path());
  }
  ~OutsidePictures() override { http::set_default_ca_file(""); }

  // The path's remainder, as the page writes it.
  std::string encoded(const std::string& url) { return http::path_segment(url); }
};

TEST_F(OutsidePictures, APictureOfTheScopeComesWithItsType) {
  auto picture = read_outside_picture(*scope, encoded(inventory.url("/images/gb.png")));
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(std::string(picture->bytes.begin(), picture->bytes.end()), kPngPicture);
  EXPECT_EQ(picture->content_type, "image/png");
  auto disguised = read_outside_picture(*scope, encoded(inventory.url("/claims-html")));
  ASSERT_TRUE(disguised) << disguised.error();
  EXPECT_EQ(disguised->content_type, "image/png");
}

TEST(PictureType, ComesFromTheBytesAndKnowsOnlyPictures) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* type;  // nullptr: not a picture
  };
  const Case cases[] = {
      {kPngPicture, "image/png"},
      {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {"GIF87a....", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"\0\0\0\x1c" "ftypavif"s, "image/avif"},
      {"\x89PNG", nullptr},
      {"RIFF\x10\0\0\0WAVEfmt "s, nullptr},
      {"<!doctype html><script>1</script>", nullptr},
      {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", nullptr},
      {"GIF8", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::span bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    const auto type = picture_type(bytes);
    EXPECT_EQ(type.value_or("none"), c.type ? c.type : "none") << c.bytes;
  }
}

TEST_F(OutsidePictures, WhatTheScopeOrTheServerRefusesFails) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {other.url("/images/gb.png"), "url not allowed on the configured scope: " + other.url("/images/gb.png")},
      {inventory.url("/images/gb.png", "http"), "url not allowed on the configured scope"},
      {inventory.url("/away.png"), "url not allowed on the configured scope"},
      {inventory.url("/missing.png"), "404 Not Found"},
      {inventory.url("/big.png"), "larger than"},
      {inventory.url("/page.png"), "not a picture"},
      {inventory.url("/drawing.svg"), "not a picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto picture = read_outside_picture(*scope, encoded(c.url));
    ASSERT_FALSE(picture);
    EXPECT_NE(picture.error().find(c.error), std::string::npos) << picture.error();
  }
  EXPECT_EQ(other.request_count(), 0u);
}

}  // namespace
}  // namespace tessary::platform

#endif
