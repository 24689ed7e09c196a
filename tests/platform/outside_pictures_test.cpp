#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this, and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include "fakes/loopback_server.h"
#include "platform/outside_pictures.h"
#include "support/http_client.h"

namespace tessary::platform {
namespace {

struct OutsidePictures : ::testing::Test {
  tessary::testing::TestCertificate certificate;
  tessary::testing::LoopbackServer inventory{certificate};
  tessary::testing::LoopbackServer other{certificate};
  std::optional<FetchScope> scope;

  OutsidePictures() {
    inventory->Get("/images/gb.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\x89PNG", 4), "image/png");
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
  EXPECT_EQ(std::string(picture->bytes.begin(), picture->bytes.end()), std::string("\x89PNG", 4));
  EXPECT_EQ(picture->content_type, "image/png");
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
