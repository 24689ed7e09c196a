/*
 * Checks how request paths and page URLs resolve against tables of Brotli-compressed files. Most
 * tests build a table by hand: Fixture sorts and compresses plain texts, AssetTable wraps the
 * entries, and serve_asset() or is_own_document() is asked about a path or URL. The last test
 * looks at the table embedded in the program instead.
 */
#include "platform/asset_server.h"
#include "platform/scheme_routes.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::platform {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  // The size goes in as the buffer's capacity and comes back as the encoded length, which the
  // resize below trims to.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct Fixture {
  // Holds the compressed bytes for as long as the fixture lives, so entries that refer to them
  // stay valid.
  std::vector<std::pair<std::string, std::vector<unsigned char>>> bodies;
  std::vector<AssetEntry> entries;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    // Callers may list files in any order; the table gets its entries ascending by path.
    std::sort(files.begin(), files.end());
    for (auto& [path, text] : files) bodies.emplace_back(path, compress(text));
    // Runs only after bodies has stopped growing, since a reallocation would move the strings that
    // entries are made from.
    for (auto& [path, body] : bodies) entries.push_back({path, body});
  }
};

const std::string kPage = "<!doctype html><title>Tessary</title>";
// The explicit length 8 covers the whole PNG signature: 0x89, the three letters, CR, LF, 0x1A and
// LF.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string kWoff2 = "wOF2font";

// Built on first use and shared by the tests that call it. A test that needs a different table
// makes its own Fixture, because a change here would show in the others.
Fixture& site() {
  static Fixture fixture({
      {"/index.html", kPage},
      {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/assets/index-abcdefgh.js", "export const x = 1;"},
      {"/assets/style-abcdefgh.css", "body{}"},
      {"/assets/image.png", kPng},
      {"/assets/font-abcdefgh.woff2", kWoff2},
      {"/assets/scene.glb", "glTF...."},
      {"/docs.html", "<p>docs</p>"},
      {"/guide/index.html", "<p>guide</p>"},
      {"/caf\xC3\xA9.txt", "accent"},
  });
  return fixture;
}

TEST(AssetServer, AnswersPathsWithTheirAssetAndType) {
  struct Case {
    std::string request;
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/", kPage, "text/html"},
      {"", kPage, "text/html"},
      {"/index.html", kPage, "text/html"},
      {"/assets/index-abcdefgh.js", "export const x = 1;", "text/javascript"},
      {"/assets/index-abcdefgh.js/", "export const x = 1;", "text/javascript"},
      {"/assets/style-abcdefgh.css", "body{}", "text/css"},
      {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"/assets/image.png", kPng, "image/png"},
      {"/assets/font-abcdefgh.woff2", kWoff2, "application/font-woff2"},
      {"/assets/scene.glb", "glTF....", "application/octet-stream"},
      {"/assets/index%2Dabcdefgh.js", "export const x = 1;", "text/javascript"},
      {"/caf%C3%A9.txt", "accent", "text/plain"},
      {"/docs", "<p>docs</p>", "text/html"},
      {"/guide", "<p>guide</p>", "text/html"},
      {"/plugin/x", kPage, "text/html"},
      {"/assets/missing-12345678.js", kPage, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_asset(AssetTable(site().entries), c.request);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), c.body);
    EXPECT_EQ(served->content_type, c.type);
  }
}

// Without /index.html there is nothing to fall back on, so the lookup fails. The error names the
// path without its leading slash.
TEST(AssetServer, TableWithoutEntryPageAnswersNotFound) {
  Fixture fixture({{std::string("/a.js"), std::string("x")}});
  auto served = serve_asset(AssetTable(fixture.entries), "/b.js");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "asset not found: b.js");
}

TEST(AssetServer, CorruptBodyCountsAsMissing) {
  Fixture fixture({{std::string("/index.html"), kPage}});
  static const unsigned char garbage[] = {0xFF, 0x00, 0x12, 0x34};
  // "/broken.js" sorts before "/index.html", so inserting at the front keeps the entries in order.
  fixture.entries.insert(fixture.entries.begin(), AssetEntry{"/broken.js", garbage});
  AssetTable table(fixture.entries);
  EXPECT_FALSE(table.get("/broken.js").has_value());
  // get() reports a body that does not decompress as absent, so serving it ends at the entry page
  // like an unknown path.
  auto served = serve_asset(table, "/broken.js");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->content_type, "text/html");
}

// A lone 0xFF is no UTF-8 and becomes U+FFFD, the bytes EF BF BD. Escapes without two hex digits,
// such as %zz or a final %4, stay as they were written.
TEST(AssetServer, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

// A URL counts as a page if it has our origin and resolves to HTML, which includes the fallback
// for /plugin/ paths; query and fragment do not matter. The host has to match as a whole:
// localhostx and localhost.evil.com both begin with the right text and are still refused.
TEST(SchemeRoutes, OnlyOurPagesLoadAsDocuments) {
  const AssetTable table(site().entries);
  struct Case {
    const char* url;
    bool document;
  };
  const Case cases[] = {
      {"tessary://localhost/", true},
      {"tessary://localhost", true},
      {"tessary://localhost/index.html", true},
      {"tessary://localhost/plugin/owner-repo", true},
      {"tessary://localhost/plugin/x?y=1#z", true},
      {"tessary://localhost/docs", true},
      {"tessary://localhost/guide/", true},
      // Our other assets are no pages, nor are the routes of outside pictures and passing bytes.
      {"tessary://localhost/assets/index-abcdefgh.js", false},
      {"tessary://localhost/icon.svg", false},
      {"tessary://localhost/assets/image.png", false},
      {"tessary://localhost/__outside__/https%3A%2F%2Fexample.com%2Fa.html", false},
      {"tessary://localhost/__bytes__/token", false},
      {"tessary://localhost/__bytes__/", false},
      // Other origins.
      {"tessary://localhost.evil.com/", false},
      {"tessary://localhostx/index.html", false},
      {"https://example.com/index.html", false},
      {"data:text/html,x", false},
      {"blob:tessary://localhost/1234", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_document(c.url, table), c.document) << c.url;
}

TEST(EmbeddedAssets, CarryTheEntryPageAndOneHashPerScript) {
  const AssetTable& table = embedded_assets();
  auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string text(page->begin(), page->end());
  EXPECT_NE(text.find("<title>Tessary</title>"), std::string::npos);
  EXPECT_NE(text.find("id=\"root\""), std::string::npos);
  size_t scripts = 0;
  // ends_with() gives a bool, which adds 1 for a script and 0 for another file.
  for (const auto& entry : table.entries()) scripts += entry.path.ends_with(".js");
  // Without this check, a table with no scripts and no hashes would pass the comparison below.
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(embedded_script_hashes().size(), scripts);
  EXPECT_TRUE(table.contains("/bridge-world.js")) << "the bridge's relay is built with the front end";
  for (auto hash : embedded_script_hashes()) EXPECT_EQ(hash.size(), 53u) << hash;
}

}  // namespace
}  // namespace tessary::platform
